// SPDX-License-Identifier: MIT
// model.cpp - the built-in model, and models compiled in-process from a
// directory or from a git revision of the project's descriptions.
#include "model.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "api/access.h"
#include "api/export_table.h"
#include "compiler.h"
#include "image.h"
#include "tools/kvzc/metadata.h"  // kvzc's, beside kvzq's own metadata.h

extern char** environ;

namespace kvz {
const kvzc::NodeSources* BuiltinImageNodeSources();  // generated beside the image
}  // namespace kvz

namespace kvzq {

namespace {

// KVZQ_MODEL_DESCRIPTION: the build's list of the model's files, relative to
// the project's root and joined by commas.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What a program run printed on its standard output, and how it ended.
struct ProgramRun {
    bool ran = false;
    int status = -1;
    std::string out;
};

// Runs argv (the program found on PATH) with no shell between: every
// argument reaches the program as it is.  Its standard error is dropped.
ProgramRun RunProgram(const std::vector<std::string>& argv) {
    ProgramRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return run;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) {
            run.out.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(pipeEnds[0]);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    run.ran = true;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::string TrimLine(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A description file as kvzc reads it: a regular file, no larger than the
// compiler's limit.
std::string ReadDescriptionFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw ModelError("cannot read " + path.string());
    if (size > kvzc::kMaxDescriptionBytes)
        throw ModelError(path.string() + " is larger than the limit of " +
                         std::to_string(kvzc::kMaxDescriptionBytes) + " bytes");
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw ModelError("cannot read " + path.string());
    return text;
}

}  // namespace

const std::vector<std::string>& ModelDescriptionFiles() {
    static const std::vector<std::string> files = SplitList(KVZQ_MODEL_DESCRIPTION);
    return files;
}

std::string ModelDescriptionFolder() {
    const std::vector<std::string>& files = ModelDescriptionFiles();
    if (files.empty()) return "data";
    return std::filesystem::path(files.front()).parent_path().string();
}

std::vector<std::string> InModelOrder(std::vector<std::string> names) {
    std::vector<std::string> order;
    for (const std::string& f : ModelDescriptionFiles())
        order.push_back(std::filesystem::path(f).filename().string());
    auto rank = [&](const std::string& name) {
        const auto it = std::find(order.begin(), order.end(), name);
        return static_cast<size_t>(it - order.begin());
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const size_t ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

Model::~Model() = default;

const Model& Model::Builtin() {
    static const Model* const builtin = [] {
        auto* m = new Model();
        m->name_ = "built-in";
        m->builtin_ = true;
        m->image_ = kvz::BuiltinImage();
        m->names_ = &Metadata::Builtin();
        m->sources_ = kvz::BuiltinImageNodeSources();
        size_t count = 0;
        const DescriptionText* texts = BuiltinDescriptionTexts(&count);
        for (size_t i = 0; i < count; ++i)
            m->texts_.emplace_back(
                texts[i].name,
                std::string(reinterpret_cast<const char*>(texts[i].bytes), texts[i].size));
        return m;
    }();
    return *builtin;
}

std::unique_ptr<Model> Model::Compile(std::string name, std::vector<kvzc::SourceFile> files) {
    std::unique_ptr<Model> m(new Model());
    m->name_ = std::move(name);
    for (const kvzc::SourceFile& f : files) {
        m->fileNames_.push_back(f.name);
        m->texts_.emplace_back(f.name, f.text);
    }
    m->compilation_ = kvzc::Compile(std::move(files));
    const kvzc::Compilation& c = *m->compilation_;
    if (!c.ok())
        throw ModelError(m->name_ + " does not compile", c.diags.FormatAll(/*withSource=*/true));
    m->view_ = std::make_unique<kvzc::ImageView>(c.image);
    m->image_ = m->view_->get();
    std::string error;
    m->metadata_ = Metadata::Parse(kvzc::MetadataJson(c.declarations, m->fileNames_, ""), &error);
    if (!m->metadata_)
        throw ModelError("the declarations of " + m->name_ + " cannot be read: " + error);
    m->names_ = &*m->metadata_;
    for (const std::string& f : m->fileNames_) m->filePointers_.push_back(f.c_str());
    for (const kvzc::SrcLoc& loc : c.image.nodeSources) {
        const bool placed = loc.file >= 0 && static_cast<size_t>(loc.file) < m->fileNames_.size();
        m->nodeSources_.push_back(kvzc::NodeSource{static_cast<uint16_t>(placed ? loc.file + 1 : 0),
                                                   static_cast<uint16_t>(placed ? loc.column : 0),
                                                   static_cast<uint32_t>(placed ? loc.line : 0)});
    }
    m->sourceTable_ =
        kvzc::NodeSources{m->filePointers_.data(), static_cast<uint32_t>(m->filePointers_.size()),
                          m->nodeSources_.data(), static_cast<uint32_t>(m->nodeSources_.size())};
    m->sources_ = &m->sourceTable_;
    return m;
}

const std::string* Model::SourceText(const std::string& file) const {
    for (const auto& [name, text] : texts_)
        if (name == file) return &text;
    return nullptr;
}

int32_t Model::Access(int32_t db, uint32_t key, const AccessContext* context, uint32_t bufferSize,
                      uint8_t* buffer, uint32_t* outSize) const {
    if (builtin_) return kvz::kExportFunctions[db](key, context, bufferSize, buffer, outSize);
    return kvz::AccessDataBase(image_, db, key, context, bufferSize, buffer, outSize);
}

std::unique_ptr<Model> ModelFromDirectory(const std::string& dir, const std::string& shownAs) {
    const std::string shown = shownAs.empty() ? dir : shownAs;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw ModelError(dir + " is not a directory of descriptions");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (EndsWith(name, ".kvz") && entry.is_regular_file(ec)) names.push_back(name);
    }
    if (ec) throw ModelError("cannot read the directory " + dir);
    if (names.empty()) throw ModelError(dir + " holds no .kvz files");
    std::vector<kvzc::SourceFile> files;
    for (const std::string& name : InModelOrder(names)) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        files.push_back(kvzc::SourceFile{(std::filesystem::path(shown) / name).string(),
                                         ReadDescriptionFile(path)});
    }
    return Model::Compile(shown, std::move(files));
}

std::string ProjectRoot() {
    const ProgramRun run = RunProgram({"git", "rev-parse", "--show-toplevel"});
    if (!run.ran) throw ModelError("git cannot be run");
    const std::string root = TrimLine(run.out);
    if (run.status != 0 || root.empty())
        throw ModelError("the current directory is not inside a git working tree");
    return root;
}

std::unique_ptr<Model> ModelFromRevision(const std::string& rev) {
    if (rev.empty()) throw ModelError("no revision after '@'");
    if (rev[0] == '-') throw ModelError("revision '" + rev + "' starts with '-'");
    const std::string root = ProjectRoot();
    const ProgramRun verify =
        RunProgram({"git", "-C", root, "rev-parse", "--verify", "--quiet", rev + "^{commit}"});
    const std::string commit = TrimLine(verify.out);
    if (!verify.ran || verify.status != 0 || commit.empty())
        throw ModelError("revision '" + rev + "' does not exist in " + root);
    const std::string folder = ModelDescriptionFolder();
    const ProgramRun listing =
        RunProgram({"git", "-C", root, "ls-tree", "-z", "--name-only", commit, folder + "/"});
    if (!listing.ran || listing.status != 0)
        throw ModelError("the files of " + folder + "/ at revision '" + rev + "' cannot be listed");
    std::vector<std::string> names;
    size_t start = 0;
    while (start < listing.out.size()) {
        size_t end = listing.out.find('\0', start);
        if (end == std::string::npos) end = listing.out.size();
        const std::string name =
            std::filesystem::path(listing.out.substr(start, end - start)).filename().string();
        if (EndsWith(name, ".kvz")) names.push_back(name);
        start = end + 1;
    }
    if (names.empty())
        throw ModelError("revision '" + rev + "' holds no .kvz files in " + folder + "/");
    std::vector<kvzc::SourceFile> files;
    for (const std::string& name : InModelOrder(names)) {
        const std::string path = folder + "/" + name;
        const ProgramRun show =
            RunProgram({"git", "-C", root, "show", "--no-textconv", commit + ":" + path});
        if (!show.ran || show.status != 0)
            throw ModelError("cannot read " + path + " at revision '" + rev + "'");
        if (show.out.size() > kvzc::kMaxDescriptionBytes)
            throw ModelError(path + " at revision '" + rev + "' is larger than the limit of " +
                             std::to_string(kvzc::kMaxDescriptionBytes) + " bytes");
        files.push_back(kvzc::SourceFile{rev + ":" + path, show.out});
    }
    return Model::Compile("@" + rev, std::move(files));
}

std::shared_ptr<const Model> ModelNamed(const std::string& side) {
    if (side == "builtin")
        return std::shared_ptr<const Model>(&Model::Builtin(), [](const Model*) {});
    if (!side.empty() && side[0] == '@') return ModelFromRevision(side.substr(1));
    std::error_code ec;
    if (!std::filesystem::is_directory(side, ec))
        throw ModelError("'" + side +
                         "' is neither builtin, a directory of .kvz files, nor @REVISION");
    return ModelFromDirectory(side);
}

}  // namespace kvzq
