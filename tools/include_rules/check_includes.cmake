# Fails when a source file includes across a layer boundary. Run as
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
# The platform libraries' include folders already keep the platform from the code above it and
# the platform's Qt part from those that do not link it; the agent and the login module share the
# source root, though, and this check names every wrong-way include with the rule it breaks:
#   - the platform layer includes nothing of the agent, the login module or the tools;
#   - the login module includes nothing of the agent;
#   - Qt headers, and the headers of the files that use Qt, are included only by the shell, the UI,
#     the log viewer, the platform layer's Qt part and the PIN dialog.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes.cmake needs -DSOURCE_DIR=<source tree>")
endif()

# Paths relative to SOURCE_DIR, matched against the whole path.
set(qt_files
  "agent/shell/.*"
  "agent/ui/.*"
  "agent/log/show_log_dialog\\.(h|cpp)"
  "platform/qt/.*"
  "loginmodule/pin_dialog\\.(h|cpp)"
  "loginmodule/challenge_view\\.cpp")

function(matches_any path result)
  foreach(pattern IN LISTS ARGN)
    if(path MATCHES "^${pattern}$")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/agent/*.h" "${SOURCE_DIR}/agent/*.cpp"
  "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp"
  "${SOURCE_DIR}/loginmodule/*.h" "${SOURCE_DIR}/loginmodule/*.cpp"
  "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp"
  "${SOURCE_DIR}/fuzz/*.h" "${SOURCE_DIR}/fuzz/*.cpp"
  "${SOURCE_DIR}/bench/*.h" "${SOURCE_DIR}/bench/*.cpp")

set(faults "")
foreach(source IN LISTS sources)
  matches_any("${source}" source_uses_qt ${qt_files})
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" target "${line}")
    set(reason "")
    if(source MATCHES "^platform/" AND target MATCHES "^(agent|loginmodule|tools)/")
      set(reason "the platform layer includes nothing above it")
    elseif(source MATCHES "^loginmodule/" AND target MATCHES "^agent/")
      set(reason "the login module includes nothing of the agent")
    elseif(NOT source_uses_qt)
      matches_any("${target}" target_uses_qt ${qt_files})
      if(EXISTS "${SOURCE_DIR}/platform/qt/include/${target}")
        set(target_uses_qt TRUE)
      endif()
      if(target MATCHES "^(Q[A-Za-z]*|qt[a-z]*)(/.*)?$" OR target_uses_qt)
        string(CONCAT reason "Qt stays in the shell, the UI, the log viewer, the platform's Qt part"
                             " and the PIN dialog")
      endif()
    endif()
    if(reason)
      string(APPEND faults "  ${source}: #include ${target}: ${reason}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes across layer boundaries:\n${faults}")
endif()
