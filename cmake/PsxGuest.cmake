# Hand-made guest programs: MIPS assembly or C built with Debian's mipsel
# cross toolchain, linked at 0x80010000 and wrapped as PS-X EXE files.

find_program(PSX_GUEST_CC mipsel-linux-gnu-gcc)
set(PSX_GUEST_CFLAGS -march=r3000 -mfp32 -mno-abicalls -fno-pic -nostdlib -ffreestanding
    -fno-builtin -G0 -O2 -msoft-float)
set(PSX_GUEST_LDSCRIPT ${CMAKE_SOURCE_DIR}/cmake/guest.ld)

# psx_guest_program(<name> SOURCES <files...> [CFLAGS ...])
# Produces ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf and <name>.exe and a target
# <name> that builds them. PSX_GUEST_<name>_EXE holds the EXE path.
function(psx_guest_program name)
  cmake_parse_arguments(A "" "" "SOURCES;CFLAGS" ${ARGN})
  if(NOT PSX_GUEST_CC)
    message(FATAL_ERROR "mipsel-linux-gnu-gcc not found: run tools/setup.sh")
  endif()
  set(objs)
  foreach(src ${A_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.dir/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${name}.dir
      COMMAND ${PSX_GUEST_CC} ${PSX_GUEST_CFLAGS} ${A_CFLAGS}
              -I${CMAKE_SOURCE_DIR}/tests/guest_include -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      # The compiler's own list of the headers it read: Ninja ignores
      # IMPLICIT_DEPENDS, and a changed header would leave the guest stale.
      DEPFILE ${obj}.d
      VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${PSX_GUEST_CC} ${PSX_GUEST_CFLAGS} -static -no-pie -T ${PSX_GUEST_LDSCRIPT} -Wl,--build-id=none
            -o ${elf} ${objs} -lgcc
    DEPENDS ${objs} ${PSX_GUEST_LDSCRIPT}
    VERBATIM)
  add_custom_command(OUTPUT ${exe}
    COMMAND mkpsxexe ${elf} ${exe}
    DEPENDS ${elf} mkpsxexe
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${exe})
  set(PSX_GUEST_${name}_EXE ${exe} PARENT_SCOPE)
endfunction()

# psx_guest_rom(<name> SOURCES <files...> LDSCRIPT <file>)
# A 512 KiB ROM image from guest assembly: the linker script places the code
# (at 0xBFC00000 for the reset vector), the binary is padded to the full
# size. Produces ${CMAKE_CURRENT_BINARY_DIR}/<name>.bin and a target <name>;
# PSX_GUEST_<name>_ROM holds the path.
function(psx_guest_rom name)
  cmake_parse_arguments(A "" "LDSCRIPT" "SOURCES" ${ARGN})
  find_program(PSX_GUEST_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.dir)
  set(rom ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  set(objs)
  foreach(src ${A_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME)
    add_custom_command(OUTPUT ${dir}/${base}.o
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${PSX_GUEST_CC} ${PSX_GUEST_CFLAGS} -MD -MF ${dir}/${base}.o.d -c ${abs} -o ${dir}/${base}.o
      DEPENDS ${abs}
      DEPFILE ${dir}/${base}.o.d
      VERBATIM)
    list(APPEND objs ${dir}/${base}.o)
  endforeach()
  get_filename_component(ld ${A_LDSCRIPT} ABSOLUTE)
  add_custom_command(OUTPUT ${rom}
    COMMAND ${PSX_GUEST_CC} ${PSX_GUEST_CFLAGS} -static -no-pie -T ${ld} -Wl,--build-id=none -o ${dir}/${name}.elf ${objs}
    COMMAND ${PSX_GUEST_OBJCOPY} -O binary ${dir}/${name}.elf ${rom}
    COMMAND truncate -s 524288 ${rom}
    DEPENDS ${objs} ${ld}
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${rom})
  set(PSX_GUEST_${name}_ROM ${rom} PARENT_SCOPE)
endfunction()
