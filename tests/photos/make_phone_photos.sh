#!/usr/bin/env bash
# Phone-style files at full size (4032 x 3024, 12 megapixels), made from a
# photograph that Debian ships (mate-backgrounds), and for each NAME its
# NAME.ref.png (phone.heic.ref.png, ...): ImageMagick's decoding (libheif's own
# for HEIC and AVIF) to 8-bit sRGB RGB, turned upright, its
# colour profile converted to sRGB and transparency flattened over white.
#
#     tests/photos/make_phone_photos.sh OUTDIR
#
# Needs imagemagick libheif-examples webp icc-profiles-free mate-backgrounds
# libimage-exiftool-perl. Prints nothing on success.
set -euo pipefail

out=${1:?usage: make_phone_photos.sh OUTDIR}
photo=/usr/share/backgrounds/mate/nature/Garden.jpg
srgb=/usr/share/color/icc/sRGB.icc
adobe_rgb=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
for needed in "$photo" "$srgb" "$adobe_rgb"; do
  [ -f "$needed" ] || { echo "make_phone_photos.sh: $needed is missing" >&2; exit 1; }
done
for tool in convert identify heif-enc heif-convert cwebp exiftool; do
  command -v "$tool" >/dev/null || { echo "make_phone_photos.sh: $tool is missing" >&2; exit 1; }
done
# Many conversions side by side, each on one thread: ImageMagick's own
# threads crawl on a busy machine.
export MAGICK_THREAD_LIMIT=1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The photograph filled out to a phone's 4:3 frame.
# PNG for the encoders that read no other lossless kind, PPM for the rest
# (quicker to read); the 16-bit one keeps the scaling's own 16-bit samples,
# so that the 16-bit TIFF holds more than 8-bit values widened.
base=$work/base.png
raw=$work/base.ppm
raw16=$work/base16.ppm
convert "$photo" -filter Triangle -resize '4032x3024^' -gravity center -extent 4032x3024 +repage \
  -strip -depth 16 -write "$raw16" -depth 8 -write "$raw" -define png:compression-level=1 "$base"

# Each file in the background: the encoders are the slow part.
pids=()
run() { "$@" & pids+=($!); }
run heif-enc -q 80 -p preset=ultrafast "$base" -o "$out/phone.heic"
run heif-enc -A -q 85 -p speed=9 "$base" -o "$out/phone.avif"
run cwebp -quiet -q 85 "$base" -o "$out/phone.webp"
run convert "$raw" -depth 8 -compress zip "$out/phone-8bit.tif"
run convert "$raw16" -depth 16 -compress zip "$out/phone-16bit.tif"
run convert "$raw" -colorspace CMYK -quality 90 "$out/phone-cmyk.jpg"
run convert "$raw" -profile "$srgb" -profile "$adobe_rgb" -quality 90 "$out/phone-adobergb.jpg"
run convert "$raw" -interlace JPEG -quality 90 "$out/phone-progressive.jpg"
# Stored sideways, upright once turned a quarter clockwise as EXIF's 6 says.
run bash -c 'convert "$1" -rotate -90 -quality 90 "$2" &&
             exiftool -q -q -overwrite_original -n -Orientation=6 "$2"' _ "$raw" "$out/phone-exif6.jpg"
# Opaque at the top left, clear at the bottom right.
run convert "$raw" \( -size 3024x4032 gradient:white-black -rotate -90 \) \
  -alpha off -compose CopyOpacity -composite -define png:compression-level=3 "$out/phone-alpha.png"
for pid in "${pids[@]}"; do wait "$pid"; done
pids=()

# ImageMagick 6 takes HEIF pictures from libheif as YCbCr and turns them into
# RGB itself, up to 11 apart from libheif's own conversion where a colour
# clips: HEIC and AVIF go through heif-convert, libheif's own decoding, first.
refs=()
for file in "$out"/phone.heic "$out"/phone.avif "$out"/phone.webp "$out"/phone-8bit.tif \
            "$out"/phone-16bit.tif "$out"/phone-cmyk.jpg "$out"/phone-adobergb.jpg \
            "$out"/phone-progressive.jpg "$out"/phone-exif6.jpg "$out"/phone-alpha.png; do
  name=$(basename "$file")
  ref="$out/$name.ref.png"
  profile=()
  identify -format '%[profiles]' "$file" 2>/dev/null | grep -qw icc && profile=(-profile "$srgb")
  reference() {
    convert "$1" -auto-orient "${profile[@]}" -strip -colorspace sRGB -background white \
      -alpha remove -alpha off -depth 8 -define png:color-type=2 -define png:compression-level=1 "$2"
  }
  case $name in
    *.heic | *.avif)
      run bash -c "$(declare -p profile); $(declare -f reference)"'
        heif-convert "$1" "$2" >/dev/null && reference "$2" "$3"' _ "$file" "$work/$name.png" "$ref" ;;
    *) run reference "$file" "$ref" ;;
  esac
  refs+=("$ref")
done
for pid in "${pids[@]}"; do wait "$pid"; done
for ref in "${refs[@]}"; do
  [ -s "$ref" ] || { echo "make_phone_photos.sh: $ref was not made" >&2; exit 1; }
done
