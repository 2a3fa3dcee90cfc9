# Gives a test target the path of the shared test databases.
function(target_use_fixtures target)
  target_compile_definitions(${target} PRIVATE FIXTURES_DIR="${FIXTURES_DIR}")
endfunction()
