#!/usr/bin/env bash
# Fails the write path of CompressFile and TIniFile::WriteString one system
# call at a time with strace's fault injection, and checks every run:
#   - it exits 0 or 1 (never a crash or a foreign exception);
#   - on an error the old destination is byte-identical (or still absent),
#     and the message names the file and what failed;
#   - on success the destination is exactly what an undisturbed run writes;
#   - no ".zurtmp-" temporary is left in the folder;
# and, with the flush held, that a photo replaced, deleted or moved with its
# folder meanwhile is left as the other program left it.
# Only the calls from the creation of the temporary on are failed (strace
# counts each system call name separately; a dry run tells how many of each
# come before), so loading the program and reading the source stay intact.
#
#   tests/robust/fault_injection.sh BIN_DIR DATA_DIR
# BIN_DIR holds zur_compress_one and zur_ini_write; DATA_DIR the photos of
# tests/data. Prints a summary line; exits 1 on any broken run.
set -uo pipefail

bin=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runs=0
injected=0
failures=0

# syscall:errno pairs; the text is strerror's, which the messages carry.
# EINTR and EEXIST are retried by the code (or by mkstemp), so those runs
# may well succeed.
faults=(
  write:ENOSPC write:EIO write:EDQUOT write:EINTR
  fsync:EIO fsync:EINTR fdatasync:EIO close:EIO
  renameat:EACCES renameat:EXDEV renameat:ENOSPC flock:ENOLCK
  openat:EACCES openat:ENOSPC openat:EMFILE openat:EROFS openat:EEXIST
  fchmod:EPERM ftruncate:EFBIG
  read:EIO
  flistxattr:EIO flistxattr:ENOMEM newfstatat:EIO
)

declare -A strerror=(
  [ENOSPC]="No space left on device" [EIO]="Input/output error" [EDQUOT]="Disk quota exceeded"
  [EACCES]="Permission denied" [EXDEV]="Invalid cross-device link" [EMFILE]="Too many open files"
  [EROFS]="Read-only file system" [EPERM]="Operation not permitted" [EFBIG]="File too large"
  [EINTR]="Interrupted system call" [EEXIST]="File exists" [ENOMEM]="Cannot allocate memory"
)

fail() {
  failures=$((failures + 1))
  echo "FAULT $*" >&2
}

# prepare SCENARIO DIR: fresh folder for one run; sets cmd, target, reads
# (the file read before anything is written, if any) and want_text (what
# an error message about the write must contain).
prepare() {
  local scenario=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  case $scenario in
    compress)
      cp "$data/photo_160x120.jpg" "$dir/IMG_1.jpg"
      cp "$data/gray_320x240.jpg" "$dir/out.jpg"
      cmd=("$bin/zur_compress_one" "$dir/IMG_1.jpg" "$dir/out.jpg" 30 100)
      target=$dir/out.jpg
      reads=$dir/IMG_1.jpg ;;
    compress-scaled)
      cp "$data/progressive_320x240.jpg" "$dir/IMG_2.jpg"
      cp "$data/photo_160x120.jpg" "$dir/out.jpg"
      cmd=("$bin/zur_compress_one" "$dir/IMG_2.jpg" "$dir/out.jpg" 60 45)
      target=$dir/out.jpg
      reads=$dir/IMG_2.jpg ;;
    compress-inplace)
      cp "$data/photo_640x480.jpg" "$dir/IMG_3.jpg"
      cmd=("$bin/zur_compress_one" "$dir/IMG_3.jpg" "$dir/IMG_3.jpg" 50 100)
      target=$dir/IMG_3.jpg
      reads=$dir/IMG_3.jpg ;;
    ini)
      printf '; kept\r\n[Other]\r\nk=v\r\n[ZurAvozodoz]\r\nOutPath=/out/\r\nCompressPre=75\r\nResizePre=100\r\n' > "$dir/Config.ini"
      cmd=("$bin/zur_ini_write" "$dir/Config.ini" ZurAvozodoz CompressPre 42)
      target=$dir/Config.ini
      reads=$dir/Config.ini ;;
    ini-new)
      cmd=("$bin/zur_ini_write" "$dir/Config.ini" ZurAvozodoz ResizePre 100)
      target=$dir/Config.ini
      reads="" ;;
  esac
  case $scenario in
    compress*) want_text="\"$target\"" ;;
    ini*) want_text="Unable to write to $target" ;;
  esac
}

# Files in the folder (hidden ones too) that look like our temporaries.
leftovers() { find "$1" -maxdepth 1 -name '*.zurtmp-*' -printf '%f ' ; }

scenarios=(compress compress-scaled compress-inplace ini ini-new)
for scenario in "${scenarios[@]}"; do
  dir=$work/$scenario
  # The undisturbed result, and how many calls of each name precede the
  # creation of the temporary.
  prepare "$scenario" "$dir"
  old_exists=0
  [ -e "$target" ] && { old_exists=1; cp "$target" "$work/old"; }
  strace -f -qq -o "$work/dry.log" -e trace=openat,read,write,fsync,fdatasync,close,renameat,flock,fchmod,ftruncate,flistxattr,newfstatat \
    "${cmd[@]}" > "$work/out" 2>&1
  if [ "$(cat "$work/out")" != ok ]; then
    fail "$scenario: the undisturbed run failed: $(cat "$work/out")"
    continue
  fi
  cp "$target" "$work/new"
  create_line=$(grep -n 'O_CREAT' "$work/dry.log" | grep -m1 zurtmp | cut -d: -f1)
  if [ -z "$create_line" ]; then
    fail "$scenario: no temporary file was created"
    continue
  fi
  read_line=""
  [ -n "$reads" ] && read_line=$(grep -n -F "\"$reads\", O_RDONLY" "$work/dry.log" | head -n 1 | cut -d: -f1)

  for fault in "${faults[@]}"; do
    call=${fault%%:*}
    err=${fault##*:}
    # Reads, and the reading of the replaced file's attributes, are failed
    # from the opening of the file read; the rest from the creation of the
    # temporary.
    from=$create_line
    if [ "$call" = read ] || [ "$call" = flistxattr ]; then
      [ -n "$read_line" ] || continue
      from=$read_line
    fi
    before=$(head -n $((from - 1)) "$work/dry.log" | grep -c -E "^([0-9]+ +)?$call\(")
    for ((n = before + 1; n <= before + 12; n++)); do
      prepare "$scenario" "$dir"
      runs=$((runs + 1))
      strace -f -qq -o "$work/run.log" -e trace="$call" -e inject="$call:error=$err:when=$n" \
        "${cmd[@]}" > "$work/out" 2> "$work/err"
      code=$?
      grep -q INJECTED "$work/run.log" || break
      injected=$((injected + 1))
      what="$scenario, $call #$n fails with $err"
      message=$(cat "$work/out")
      left=$(leftovers "$dir")
      [ -n "$left" ] && fail "$what: left $left"
      case $code in
        0)
          cmp -s "$target" "$work/new" || fail "$what: reported success but the file is not the new one" ;;
        1)
          if [ $old_exists = 1 ]; then
            cmp -s "$target" "$work/old" || fail "$what: the old destination changed"
          else
            [ -e "$target" ] && fail "$what: a failed first write left a file"
          fi
          [ -n "${message#error: }" ] || fail "$what: no message"
          if [ "$call" = read ]; then
            # A failed read of the photo names the photo and the reason.
            if [[ $scenario == compress* && ( $message != *"\"$reads\""* || $message != *"${strerror[$err]}"* ) ]]; then
              fail "$what: the read error does not name the photo and the reason: $message"
            fi
          elif [[ $message != *"$want_text"* ]]; then
            fail "$what: message does not name the file: $message"
          elif [[ $scenario == compress* && $message != *"${strerror[$err]}"* ]]; then
            fail "$what: message does not say what failed: $message"
          fi ;;
        *)
          fail "$what: exit $code: $message $(head -c 300 "$work/err")" ;;
      esac
    done
  done
done

# Another program acts while the photo is being recompressed in place: the
# flush of the temporary is held for 1.5 s, and meanwhile the photo is
# replaced, or deleted, or its folder renamed. The photo that is there then
# stays as it is; a renamed folder gets the recompressed photo and no
# temporary is stranded anywhere.
meanwhile() {
  local what=$1 dir=$work/meanwhile/photos moved=$work/meanwhile/moved
  rm -rf "$work/meanwhile"
  mkdir -p "$dir"
  cp "$data/photo_640x480.jpg" "$dir/IMG_4.jpg"
  runs=$((runs + 1))
  strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=1500000:when=1 \
    "$bin/zur_compress_one" "$dir/IMG_4.jpg" "$dir/IMG_4.jpg" 50 100 > "$work/out" 2>&1 &
  local pid=$! waited=0
  until [ -n "$(leftovers "$dir")" ] || [ $waited -ge 100 ]; do sleep 0.02; waited=$((waited + 1)); done
  [ -n "$(leftovers "$dir")" ] || { wait $pid; fail "meanwhile $what: no temporary appeared"; return; }
  case $what in
    replaced) cp "$data/gray_320x240.jpg" "$dir/new.jpg" && mv "$dir/new.jpg" "$dir/IMG_4.jpg" ;;
    deleted) rm "$dir/IMG_4.jpg" ;;
    folder-renamed) mv "$dir" "$moved" ;;
  esac
  wait $pid
  local code=$? message
  message=$(cat "$work/out")
  case $what in
    replaced)
      cmp -s "$dir/IMG_4.jpg" "$data/gray_320x240.jpg" || fail "meanwhile $what: the new photo was overwritten" ;;
    deleted)
      [ -e "$dir/IMG_4.jpg" ] && fail "meanwhile $what: the deleted photo came back" ;;
    folder-renamed)
      [ $code = 0 ] || fail "meanwhile $what: exit $code: $message"
      cmp -s "$moved/IMG_4.jpg" "$data/photo_640x480.jpg" && fail "meanwhile $what: the photo was not recompressed"
      [ -n "$(leftovers "$moved")" ] && fail "meanwhile $what: left $(leftovers "$moved")" ;;
  esac
  if [ "$what" != folder-renamed ]; then
    [ $code = 1 ] || fail "meanwhile $what: exit $code: $message"
    [[ $message == *"changed while it was being recompressed"* ]] || fail "meanwhile $what: message: $message"
    [ -d "$dir" ] && [ -n "$(leftovers "$dir")" ] && fail "meanwhile $what: left $(leftovers "$dir")"
  fi
}
for what in replaced deleted folder-renamed; do meanwhile "$what"; done

echo "fault injection: $runs strace runs, $injected with an injected failure, $failures broken"
[ $failures -eq 0 ]
