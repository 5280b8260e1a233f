# The seven roles applied for one after the other in one plain session, for the door's and the SSH
# service's tests. seven_roles_input FILE writes the session's answers to FILE: for each role its
# number, a handle, a second field, the rest empty, saved; then an empty answer leaves. The role's
# field count comes from the program's plain lines over pipes ($program; the unit tests hold those
# to the screen's file byte for byte). Sets `roles` (number, handle, second field per row) and
# `counts` (each role's field count); calls the script's `fail` when the program asks no field.
roles=(
#   number  handle  second field
    "1      Ab      Session 1"
    "2      Li      Session 2"
    "3      Co      Session 3"
    "4      Mu      Session 4"
    "5      Cu      Session 5"
    "6      Di      Session 6"
    "7      Re      Session 7"
)
seven_roles_input() {
    local out=$1 row number handle second count
    : > "$out"
    counts=()
    for row in "${roles[@]}"; do
        read -r number handle second <<<"$row"
        count=$(printf '%s\n' "$number" | "$program" --plain 2>/dev/null | sed -n 's/^Field 1 of \([0-9]*\), .*/\1/p')
        [ -n "$count" ] || fail "the program over pipes asked no first field of role $number"
        counts+=("$count")
        { printf '%s\n%s\n%s\n' "$number" "$handle" "$second"; for _ in $(seq $((count - 2))); do printf '\n'; done
          printf 'yes\n'; } >> "$out"
    done
    printf '\n' >> "$out"
}
