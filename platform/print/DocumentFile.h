// A printed document on its way to a file (POSIX, no Qt). The print engine writes it into a part
// of ours; only a whole part reaches the file, and the file then keeps what it was: its owner,
// group, permissions, links and attributes. A document that does not land leaves nothing: no
// file at its name and no part.
#pragma once

#include "platform/core/Files.h"

#include <string>

#include <sys/stat.h>

namespace qorm {

class TDocumentFile {
public:
    // `chosen` as the user chose it; a link is followed to the file it names and stays a link.
    explicit TDocumentFile(std::string chosen);
    // Whatever did not land goes: the part, and a file that writing in place began to change.
    ~TDocumentFile();
    TDocumentFile(const TDocumentFile&) = delete;
    TDocumentFile& operator=(const TDocumentFile&) = delete;

    // Makes the part; false when the document cannot be written there.
    bool Start();
    // Where the engine writes the document, after Start.
    const std::string& PartPath() const { return partPath_; }
    // The whole part takes the file's place; false when it could not, the file then as it was
    // (unless the disk failed while the file was written in place: see ~TDocumentFile).
    bool Land();

private:
    enum class Swap {
        Done,    // the document has the file's name, the file is gone
        Refused, // the document would not be what the file was, or the folder refused
        Changed, // another file took the name meanwhile, and has it again
        Failed,
    };

    bool MakePart(int folder, const std::string& folderPath, const std::string& stem, mode_t mode);
    bool MakeTempPart();
    bool NamePart();
    void ForgetPartName();
    bool ReadPart(std::string& bytes) const;
    bool LinkNew();
    Swap SwapIn(int file, const struct stat& st);
    bool WriteInPlace(int file, const struct stat& st);
    bool CopyToDevice();

    std::string chosen_;
    std::string target_;  // chosen_ with its links followed
    std::string name_;    // the target's name in folder_
    TFd folder_;          // the target's folder
    TFd temp_;            // the temporary folder, where the part is when it cannot be beside the target
    bool device_ = false; // a device or a pipe, written as it is
    bool beside_ = false; // the part is in the target's folder

    TFd part_;             // ours, locked while it is ours
    int partFolder_ = -1;  // folder_ or temp_
    std::string partName_; // while the part has a name in partFolder_
    std::string partPath_; // how the engine opens it

    bool changed_ = false; // writing in place began and did not end
    struct stat changedFile_ {};
};

} // namespace qorm
