// SPDX-License-Identifier: MIT
// export.cpp - kvzq export: the file of the chosen format, written whole or
// not at all.
#include "export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kvzq {

namespace {

std::string Reason(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace

void WriteWhole(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    if (path.empty()) throw ExportError("cannot write a file without a name");
    std::error_code ec;
    // A failed lookup, as for a path that does not exist yet, also answers false here and goes on
    // to be created.
    if (fs::is_directory(path, ec)) throw ExportError(Reason(path, EISDIR));
    const fs::path target(path);
    // A bare "a4.ppd" has no parent, so its temporary file is made from "./.a4.ppd.XXXXXX".
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The temporary file lies beside the target, so that the rename stays
    // within one file system and replaces the target in one step.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // Fills in the X's in place, so temporary holds the real name that rename and unlink need
    // later.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) throw ExportError(Reason(path, errno));
    // The mask can only be read by setting it, so it is put back at once. mkstemp makes the file
    // private to its owner; with a mask of 022 the fchmod gives it 0644, as for an ordinary new
    // file.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    int error = ok ? 0 : errno;
    // A write may take only part of the text, so done carries the offset on; empty text skips the
    // loop and gives an empty file.
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            // A write of 0 bytes sets no errno, so EIO stands for it.
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    // Closes after a failure too, but then keeps the first error.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        throw ExportError(Reason(path, error));
    }
}

int RunExport(const std::string& format, const std::string& output, const ExportSource& source,
              std::ostream& out, std::ostream& err) {
    if (format != "ppd" && format != "ipp") {
        err << "kvzq: unknown export format '" << format << "' (ppd or ipp)\n";
        return 2;
    }
    try {
        const PrinterFacts facts = GatherFacts(source);
        // The text is complete before any output is touched, so an ExportError from the model
        // leaves an existing file as it was.
        const std::string text = format == "ppd" ? PpdText(facts) : IppText(facts);
        if (output.empty() || output == "-")
            out << text;
        else
            WriteWhole(output, text);
    } catch (const ExportError& e) {
        err << "kvzq: export " << format << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kvzq
