#!/bin/sh
# kestrane-hook v1 BEGIN
old line
# kestrane-hook v1 END
echo after
