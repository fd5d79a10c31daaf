# Writes OUT, the build's identity: the version and the commit it was built from
# ("-dirty" when the tree had changes). A replay names the build that recorded it, and
# the game and the scoreboard server refuse one from another build. Run at every
# build; the file is only rewritten when the identity changes.
execute_process(COMMAND git -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
set(text "// Written by cmake/build_identity.cmake at every build.\n#include \"app/build_identity.h\"\n\nconst char* buildIdentity() { return \"brickfall-${VERSION}-${commit}\"; }\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
