# The calls between the parts of the virtual PC run one way: the host calls the machine and
# the DOS calls, the machine calls neither, the DOS calls need nothing of the other two. Run
# as cmake -DNM=nm -DMACHINE=a.o|b.o -DDOS=... -DHOST=... -P direction.cmake; every object of
# a part that names a symbol another part defines, where that part is not below it, is
# listed, and the run fails. The machine decides nothing of the process either: an object of
# it that reads the environment, asks whether a stream is a terminal or writes to standard
# error is listed too.
cmake_minimum_required(VERSION 3.20)
foreach(part MACHINE DOS HOST)
  string(REPLACE "|" ";" ${part} "${${part}}")
endforeach()

# The global symbols the objects define themselves (not those every user of an inline
# function or template emits), as a list.
function(defined out)
  execute_process(COMMAND ${NM} -P -g --defined-only ${ARGN} OUTPUT_VARIABLE text
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${ARGN}")
  endif()
  string(REGEX MATCHALL "[^ \n]+ [TDBR] " found "${text}")
  list(TRANSFORM found REPLACE " [TDBR] $" "")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

defined(machine_has ${MACHINE})
defined(dos_has ${DOS})
defined(host_has ${HOST})
if(NOT machine_has OR NOT host_has OR NOT dos_has)
  message(FATAL_ERROR "no symbols read: the objects are not what this check expects")
endif()

# Names as the source spells them, where binutils' demangler is beside nm.
get_filename_component(bin ${NM} DIRECTORY)
find_program(filt c++filt HINTS ${bin})
if(NOT filt)
  set(filt ${CMAKE_COMMAND} -E echo)
endif()

# part, the parts it may not name
set(rules "MACHINE:host,dos" "DOS:machine,host")
set(faults "")
foreach(rule ${rules})
  string(REPLACE ":" ";" rule "${rule}")
  list(GET rule 0 part)
  list(GET rule 1 above)
  string(REPLACE "," ";" above "${above}")
  foreach(object ${${part}})
    execute_process(COMMAND ${NM} -P -u ${object} OUTPUT_VARIABLE text)
    string(REGEX MATCHALL "[^ \n]+ U" needed "${text}")
    list(TRANSFORM needed REPLACE " U$" "")
    foreach(other ${above})
      foreach(symbol ${needed})
        if(symbol IN_LIST ${other}_has)
          get_filename_component(name ${object} NAME)
          string(TOLOWER ${part} from)
          execute_process(COMMAND ${filt} ${symbol} OUTPUT_VARIABLE symbol OUTPUT_STRIP_TRAILING_WHITESPACE)
          string(APPEND faults "  ${from} ${name} calls ${symbol} of the ${other}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
set(process_calls getenv secure_getenv isatty stderr)
foreach(object ${MACHINE})
  execute_process(COMMAND ${NM} -P -u ${object} OUTPUT_VARIABLE text)
  string(REGEX MATCHALL "[^ \n]+ U" needed "${text}")
  list(TRANSFORM needed REPLACE " U$" "")
  list(TRANSFORM needed REPLACE "@.*$" "")
  foreach(symbol ${process_calls})
    if(symbol IN_LIST needed)
      get_filename_component(name ${object} NAME)
      string(APPEND faults "  machine ${name} uses ${symbol} of the process\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "calls against the direction:\n${faults}")
endif()
