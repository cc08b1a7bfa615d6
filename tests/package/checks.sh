# Sourced by the package tests: each check is a function, run with its output
# kept, and shown only when it fails.
failures=0
checks=0
check() {  # check <name> <function>
  local output
  checks=$((checks + 1))
  if output=$("$2" 2>&1); then
    echo "PASS: $1"
  else
    echo "FAIL: $1"
    printf '%s\n' "$output" | sed 's/^/    /' | head -n 30
    failures=$((failures + 1))
  fi
}

# The count of checks passed; fails if any failed.
checks_passed() {
  echo "$((checks - failures)) of $checks checks passed"
  [ "$failures" -eq 0 ]
}
