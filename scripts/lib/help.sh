# Sourced first by every script in scripts/: with -h or --help as its first argument the script
# prints its opening comment (what it does, its options and variables) and exits, having built,
# installed and started nothing.
case "${1:-}" in
  -h | --help)
    awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
    exit 0
    ;;
esac
