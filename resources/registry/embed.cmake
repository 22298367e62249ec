# cmake -DINPUT=<file.reg> -DOUTPUT=<file.cpp> -P embed.cmake
# Writes the bytes of the store's initial content as the source of RemoteStoreDefaults().
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new" "// Generated from ${name} at build time: do not edit.
#include \"resources/registry/StoreDefaults.h\"

namespace qorm {

namespace {
const unsigned char kDefaults[] = {
    ${bytes}
};
} // namespace

std::string_view RemoteStoreDefaults()
{
    return {reinterpret_cast<const char*>(kDefaults), sizeof kDefaults};
}

} // namespace qorm
")
# Only a changed text touches the source, so nothing rebuilds without need.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
