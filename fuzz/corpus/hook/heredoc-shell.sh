bash <<'EOF'
git commit -n
EOF