#!/bin/sh
# kestrane-hook v1 BEGIN
stray
