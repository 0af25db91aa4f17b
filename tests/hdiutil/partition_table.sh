# Sourced by the loop-mount test and the real-kernel guest: a DOS partition
# table written straight into an image or a device. Debian's fdisk and
# sfdisk would upgrade util-linux, and the kernel and partx read only the
# type and the sector numbers, so no partitioning tool is used.

# Four bytes, least significant first, as printf escapes.
little_endian32() {
  printf '\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}

# write_partition_table TARGET FIRST COUNT [FIRST COUNT...]: Linux partitions,
# each given as its first sector and its number of sectors (at most four): a
# 16-byte entry each from byte 446 on, the status and cylinder-head-sector
# fields zero, and the signature 55 AA at byte 510.
write_partition_table() {
  table_target=$1
  shift
  entries=
  while [ $# -ge 2 ]; do
    entries="$entries\\000\\000\\000\\000\\203\\000\\000\\000$(little_endian32 "$1")$(little_endian32 "$2")"
    shift 2
  done
  # shellcheck disable=SC2059 # the format is the escapes made above
  printf "$entries" | dd of="$table_target" bs=1 seek=446 conv=notrunc 2>/dev/null &&
    printf '\125\252' | dd of="$table_target" bs=1 seek=510 conv=notrunc 2>/dev/null
}
