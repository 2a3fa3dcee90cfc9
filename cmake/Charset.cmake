# Every source file is UTF-8 without a byte-order mark, and its Chinese texts
# must reach the programs as UTF-8 whatever the build machine's language.
# MSVC reads such a file in the system's code page (936 on a Chinese Windows)
# and would garble every literal; /utf-8 sets both the source and the
# execution character set. GCC and Clang read and write UTF-8 whatever the
# locale (GCC's locale lookup is compiled out), and moc and rcc read UTF-8.
if(MSVC)
  add_compile_options(/utf-8)
endif()
