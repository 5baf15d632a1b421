# The embedded front end: build ui/ (a no-op when its sources are unchanged),
# then generate the asset table from ui/dist. The command runs on every build;
# the generator rewrites its output only on change, so nothing recompiles
# needlessly (Ninja re-stats custom command outputs).
find_program(LOREVANE_NODE node REQUIRED)
set(LOREVANE_ASSET_CPP ${LOREVANE_GENERATED_DIR}/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${LOREVANE_ASSET_CPP} ${LOREVANE_GENERATED_DIR}/.assets-always-run
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-ui
  COMMAND ${LOREVANE_NODE} ${PROJECT_SOURCE_DIR}/scripts/embed-assets.mjs
          ${PROJECT_SOURCE_DIR}/ui/dist ${LOREVANE_ASSET_CPP}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Embedding the front end"
  VERBATIM)
set_source_files_properties(${LOREVANE_GENERATED_DIR}/.assets-always-run PROPERTIES SYMBOLIC TRUE)
set(LOREVANE_ASSET_SOURCES ${LOREVANE_ASSET_CPP})
