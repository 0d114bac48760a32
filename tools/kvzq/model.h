// SPDX-License-Identifier: MIT
// model.h - the description that kvzq asks: the built-in one, or one that
// kvzq compiles in-process from a directory of descriptions or from a git
// revision of the project's data/.
//
// A model is its image, the names, meanings and units its declarations give
// (metadata.h) and where each of its nodes was written.  The built-in model
// is asked through the library's exports; a compiled one through the same
// access path over its image at run time (kvz::AccessDataBase, the tiers
// that the exports run with the built-in image folded in).
#ifndef KVZQ_MODEL_H
#define KVZQ_MODEL_H

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data_image.h"
#include "kvzmodel.h"
#include "metadata.h"
#include "node_sources.h"

namespace kvzc {
struct Compilation;
struct SourceFile;
class ImageView;
}  // namespace kvzc

namespace kvzq {

// One description file's text, named as the node table names it.
struct DescriptionText {
    const char* name;  // "data/drv.kvz"
    const unsigned char* bytes;
    size_t size;
};
// The files that the built-in image was compiled from (generated at build
// time beside the image).
const DescriptionText* BuiltinDescriptionTexts(size_t* count);

class Model {
  public:
    // The library's own image, metadata and node positions.
    static const Model& Builtin();
    // Compiles files (in the order given) as one image, with the model's
    // rules, as the build compiles data/.  name says where they came from
    // ("data", "@HEAD"); ModelError for a description that does not
    // compile, with its diagnostics.
    static std::unique_ptr<Model> Compile(std::string name, std::vector<kvzc::SourceFile> files);

    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model();

    const std::string& Name() const { return name_; }
    bool IsBuiltin() const { return builtin_; }
    const kvz::DataImage& Image() const { return *image_; }
    const Metadata& Names() const { return *names_; }
    const kvzc::NodeSources* Sources() const { return sources_; }
    // The text of description file `file` as the node table names it
    // ("data/drv.kvz"), or nullptr when the model does not hold it.
    const std::string* SourceText(const std::string& file) const;

    // One call of data base db's export for this image.
    int32_t Access(int32_t db, uint32_t key, const AccessContext* context, uint32_t bufferSize,
                   uint8_t* buffer, uint32_t* outSize) const;

  private:
    Model() = default;

    std::string name_;
    bool builtin_ = false;
    const kvz::DataImage* image_ = nullptr;
    const Metadata* names_ = nullptr;
    const kvzc::NodeSources* sources_ = nullptr;

    // What a compiled model owns.
    std::unique_ptr<kvzc::Compilation> compilation_;
    std::unique_ptr<kvzc::ImageView> view_;
    std::optional<Metadata> metadata_;
    std::vector<std::string> fileNames_;
    std::vector<std::pair<std::string, std::string>> texts_;  // file name, text
    std::vector<const char*> filePointers_;
    std::vector<kvzc::NodeSource> nodeSources_;
    kvzc::NodeSources sourceTable_{};
};

// Why a model could not be had: message says what and why in one line;
// diagnostics holds the compiler's messages for a description that does
// not compile (empty otherwise).
class ModelError : public std::runtime_error {
  public:
    ModelError(const std::string& message, std::string diagnostics = "")
        : std::runtime_error(message), diagnostics_(std::move(diagnostics)) {}
    const std::string& Diagnostics() const { return diagnostics_; }

  private:
    std::string diagnostics_;
};

// The description files of the model, as the build lists them
// (KVZ_MODEL_DESCRIPTION in the root CMakeLists.txt), relative to the
// project's root: "data/drv.kvz", ...
const std::vector<std::string>& ModelDescriptionFiles();
// The folder that holds them, relative to the project's root ("data").
std::string ModelDescriptionFolder();
// File names (no folder) in the order the model compiles them: those the
// build lists in its order, then the others in name order.
std::vector<std::string> InModelOrder(std::vector<std::string> names);

// The model of the .kvz files in directory dir, named (and its files
// written, in positions) as shownAs, or as dir when that is empty.
// ModelError when dir is no directory, holds no .kvz file, or a file
// cannot be read, or when the description does not compile.
std::unique_ptr<Model> ModelFromDirectory(const std::string& dir, const std::string& shownAs = "");
// The model of revision rev of the project's description folder, read
// with git from the project whose working tree holds the current directory.
// ModelError for a revision that starts with '-', that git does not know,
// that has no .kvz files there, or whose description does not compile.
std::unique_ptr<Model> ModelFromRevision(const std::string& rev);
// The root of the git working tree around the current directory.
// ModelError outside one.
std::string ProjectRoot();

// A model as the command line names it: "builtin", "@REV" or a directory.
// ModelError for anything else, and as above.
std::shared_ptr<const Model> ModelNamed(const std::string& side);

}  // namespace kvzq

#endif  // KVZQ_MODEL_H
