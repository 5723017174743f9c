// Where an output file goes: a folder held open and a plain name in it, so
// what is written lands in that folder whatever its path names meanwhile.
// A script's names are resolved beneath the output folder without following
// a symbolic link anywhere on the way: the folder the user names is the
// boundary.
#pragma once

#include <memory>
#include <string>

namespace replay {

struct FilePlace {
    std::shared_ptr<const int> folder;  // an open descriptor of the folder
    std::string name;                   // a plain name in it (no '/')
    std::string shown;                  // the path, for messages

    int folderFd() const { return folder ? *folder : -1; }
};

// The place of a path the user gave (--shot-last, --gif-all): its folder is
// opened the ordinary way. False and why when it cannot be opened.
bool PlaceOfPath(const std::string& path, FilePlace* out, std::string* error);

// The place of `name`, a relative name CheckOutputName accepted, beneath the
// folder `root`: every folder on the way is made when missing, and none of
// them, nor the file itself, may be a symbolic link. False and a one-line
// reason otherwise.
bool PlaceBeneath(const std::string& root, const std::string& name, FilePlace* out,
                  std::string* error);

}  // namespace replay
