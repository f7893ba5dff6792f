cd repo && git ci -m "$(cat <<EOF
fix: `date` $HOME ${X:-y}
EOF
)"