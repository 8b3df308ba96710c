# The image for another region: a copy of IN with the region letter LETTER
# at ROM offset 0x7FF52 (read by the shell as 0xBFC7FF52), written to OUT.
file(COPY_FILE ${IN} ${OUT})
get_filename_component(dir ${OUT} DIRECTORY)
set(letter_file ${dir}/region_letter.txt)
file(WRITE ${letter_file} "${LETTER}")
execute_process(COMMAND dd if=${letter_file} of=${OUT} bs=1 seek=524114 count=1 conv=notrunc status=none
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "cannot write the region letter into ${OUT}")
endif()
