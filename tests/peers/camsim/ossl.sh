#!/bin/bash
# The camera body encryption done with the openssl command-line tool only, to check the simulator against.
#   ossl.sh keyiv [PASSPHRASE [SALT_HEX|none [ROUNDS]]]  -> prints "KEY_HEX IV_HEX" (EVP_BytesToKey, SHA-1)
#   ossl.sh enc KEY_HEX IV_HEX  < plain text           -> Base64 of AES-256-CBC of the text and a NUL
#   ossl.sh dec KEY_HEX IV_HEX  < Base64 text          -> plain text, trailing NUL removed
set -eu
cmd=$1; shift
case "$cmd" in
keyiv)
    pass=${1-'#Qa!rTw^PlM&zXc@VbN?kJh~Y%'}
    salt=${2-3930000031d40000}
    rounds=${3-5}
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    printf '%s' "$pass" > "$dir/pass"
    : > "$dir/salt"
    [ "$salt" = none ] || printf "$(printf '%s' "$salt" | sed 's/../\\x&/g')" > "$dir/salt"
    : > "$dir/prev"
    : > "$dir/all"
    i=0
    while [ $i -lt 3 ]; do
        cat "$dir/prev" "$dir/pass" "$dir/salt" | openssl dgst -sha1 -binary > "$dir/d"
        r=1
        while [ $r -lt "$rounds" ]; do
            openssl dgst -sha1 -binary < "$dir/d" > "$dir/d2"
            mv "$dir/d2" "$dir/d"
            r=$((r + 1))
        done
        cat "$dir/d" >> "$dir/all"
        cp "$dir/d" "$dir/prev"
        i=$((i + 1))
    done
    hex=$(od -An -v -tx1 "$dir/all" | tr -d ' \n')
    echo "$(printf '%s' "$hex" | cut -c1-64) $(printf '%s' "$hex" | cut -c65-96)"
    ;;
enc)
    { cat; printf '\0'; } | openssl enc -aes-256-cbc -K "$1" -iv "$2" -a -A
    ;;
dec)
    openssl enc -d -aes-256-cbc -K "$1" -iv "$2" -a -A | tr -d '\0'
    ;;
*)
    echo "usage: ossl.sh keyiv|enc|dec ..." >&2
    exit 2
    ;;
esac
