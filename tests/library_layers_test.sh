#!/bin/sh
# The library's layers (lib/README.md): a file in lib/FOLDER includes the
# headers of its own folder and of the folders below it, and only lib/interface
# includes the public header. The tool and the numpy module include nothing of
# lib/. Prints each include that breaks the rule and fails if there is one.
set -u
top=${1:-$(dirname "$0")/..}
cd "$top" || exit 2

allowed() {  # folder, included folder
    case "$1:$2" in
        arithmetic:arithmetic | files:files) return 0 ;;
        runs:arithmetic | runs:files | runs:runs) return 0 ;;
        interface:*) return 0 ;;
    esac
    return 1
}

broken=0
for file in lib/*/*.h lib/*/*.cpp; do
    folder=$(basename "$(dirname "$file")")
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        case "$header" in
            rodalume.h) [ "$folder" = interface ] && continue ;;
            */*) allowed "$folder" "${header%%/*}" && [ -e "lib/$header" ] && continue ;;
            *) [ -e "lib/$folder/$header" ] && continue ;;
        esac
        echo "$file includes \"$header\": not allowed for lib/$folder (see lib/README.md)"
        broken=1
    done
done
for file in tool/* python/src/*; do
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        [ "$header" = rodalume.h ] && continue
        [ -e "$(dirname "$file")/$header" ] && continue
        echo "$file includes \"$header\": the tool and the module see include/rodalume.h alone"
        broken=1
    done
done
exit $broken
