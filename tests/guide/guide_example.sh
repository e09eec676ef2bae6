#!/usr/bin/env bash
# Prints the code block of the integration guide that follows the line
# "<!-- example: NAME -->", so that tests run the guide's own text.
# Usage: guide_example.sh GUIDE NAME. Fails when there is no such block.
set -euo pipefail
guide=$1 name=$2
block=$(awk -v marker="<!-- example: $name -->" '
  $0 == marker { want = 1; next }
  want && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }
' "$guide")
if [[ -z $block ]]; then
  echo "no example $name in $guide" >&2
  exit 1
fi
printf '%s\n' "$block"
