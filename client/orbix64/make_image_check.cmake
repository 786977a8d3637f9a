# Writes orbix64check.inc, the two check bytes of the resident program's image:
# with them the image's two running sums (the sum of the bytes, and the sum of
# those sums, both modulo 256) come out 0, which the boot loader verifies
# before it starts the program. The bytes sit at CHECK_OFFSET and the one after
# it, in an image assembled with both as 0.
# Run as: cmake -DOUT=... [-DIMAGE=... -DCHECK_OFFSET=n] -P make_image_check.cmake
# (without IMAGE it writes zeros, for that first assembly).
if(NOT DEFINED IMAGE)
  file(WRITE ${OUT} "IMAGE_CHECK_1 = 0\nIMAGE_CHECK_2 = 0\n")
  return()
endif()
file(READ ${IMAGE} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR count "${digits} / 2")
math(EXPR end_pos "${digits} - 2")
set(s1 0)
set(s2 0)
foreach(pos RANGE 0 ${end_pos} 2)
  string(SUBSTRING "${hex}" ${pos} 2 byte)
  math(EXPR s1 "(${s1} + 0x${byte}) % 256")
  math(EXPR s2 "(${s2} + ${s1}) % 256")
endforeach()
# Byte p counts (count - p) times into the second sum: the check bytes x, y at
# p and p + 1 add x + y to the first and (count - p) x + (count - p - 1) y to
# the second.
math(EXPR wx "(${count} - ${CHECK_OFFSET}) % 256")
math(EXPR wy "(${count} - ${CHECK_OFFSET} - 1) % 256")
# Solve s1 + x + y = 0 and s2 + wx x + wy y = 0 (mod 256) by trying x.
set(found "")
foreach(x RANGE 0 255)
  math(EXPR y "(512 - ${s1} - ${x}) % 256")
  math(EXPR r "(${s2} + ${wx} * ${x} + ${wy} * ${y}) % 256")
  if(r EQUAL 0)
    set(found ${x})
    break()
  endif()
endforeach()
if(found STREQUAL "")
  message(FATAL_ERROR "no check bytes for the image at offset ${CHECK_OFFSET}")
endif()
file(WRITE ${OUT} "IMAGE_CHECK_1 = ${found}\nIMAGE_CHECK_2 = ${y}\n")
