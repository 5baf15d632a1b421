# The embedded front end: build ui/ (a no-op when its sources are unchanged), then generate
# the asset table from ui/dist. The command runs when one of the front end's inputs changed:
# build-ui lists them in a depfile, folders included, so a file added or removed counts too.
# The generator rewrites its output only on change, and Ninja re-stats the output after the
# command, so an edit that leaves the built page as it was recompiles nothing.
find_program(LOREVANE_NODE node REQUIRED)
set(LOREVANE_ASSET_CPP ${LOREVANE_GENERATED_DIR}/embedded_assets.cpp)
set(LOREVANE_ASSET_DEPFILE ${LOREVANE_GENERATED_DIR}/embedded_assets.d)
add_custom_command(
  OUTPUT ${LOREVANE_ASSET_CPP}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-ui --depfile ${LOREVANE_ASSET_DEPFILE} ${LOREVANE_ASSET_CPP}
  COMMAND ${LOREVANE_NODE} ${PROJECT_SOURCE_DIR}/scripts/embed-assets.mjs
          ${PROJECT_SOURCE_DIR}/ui/dist ${LOREVANE_ASSET_CPP}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-ui ${PROJECT_SOURCE_DIR}/scripts/embed-assets.mjs
  DEPFILE ${LOREVANE_ASSET_DEPFILE}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Embedding the front end"
  VERBATIM)
set(LOREVANE_ASSET_SOURCES ${LOREVANE_ASSET_CPP})
