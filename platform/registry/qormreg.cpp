// qormreg: imports .reg files into the configuration store and exports it.
#include "platform/registry/Registry.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Exit statuses as the usage text lists them: 0 is done, 1 an error, 2 wrong usage, 3 a missing
// key.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoKey = 3;

void Usage(std::FILE* out)
{
    std::fputs(
        "usage: qormreg import FILE.reg   merge the keys and values of FILE.reg into the store\n"
        "       qormreg export [KEY]      print the store, or KEY and the keys below it\n"
        "\n"
        "The store is $QORM_REGISTRY, else $XDG_CONFIG_HOME/qorm/registry.reg, else\n"
        "~/.config/qorm/registry.reg. KEY is below HKEY_LOCAL_MACHINE, for example\n"
        "\"SOFTWARE\\Qorm\\Qorm Remote\". A store holds at most 64 MiB: an import that would\n"
        "make it larger is refused. Exit status: 0 done, 1 error (nothing changed),\n"
        "2 wrong usage, 3 KEY does not exist.\n",
        out);
}

} // namespace

int main(int argc, char** argv)
{
    // With no argument the command is empty, matches nothing, and falls through to the usage
    // message with status 2.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "-h" || command == "--help") {
        Usage(stdout);
        return 0;
    }
    const std::string store = qorm::TRegistry::DefaultStorePath();
    try {
        if (command == "import" && argc == 3) {
            qorm::TRegistry::ImportFile(argv[2], store);
            return 0;
        }
        if (command == "export" && argc <= 3) {
            // Without a KEY argument an empty key is passed, which exports the whole store.
            auto text = qorm::TRegistry::ExportText(argc == 3 ? argv[2] : "", store);
            if (!text) {
                std::fprintf(stderr, "qormreg: no key %s in %s\n", argv[2], store.c_str());
                return kExitNoKey;
            }
            std::fwrite(text->data(), 1, text->size(), stdout);
            // Output is buffered, so a write failure may only show at the flush; it is reported as
            // status 1.
            return std::fflush(stdout) == 0 ? 0 : kExitError;
        }
    } catch (const std::exception& e) {
        // Parse, size and lock failures arrive as exceptions whose messages already name the file
        // and line, so they are printed as they are.
        std::fprintf(stderr, "qormreg: %s\n", e.what());
        return kExitError;
    }
    // Reached by any unknown command or wrong argument count, e.g. "import" without a file.
    Usage(stderr);
    return kExitUsage;
}
