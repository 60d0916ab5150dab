/*
 * Creates a unique directory under the system's temporary directory, points FABRIC_ROOT at it
 * while the object lives, then removes the tree and restores the earlier value. The variable
 * belongs to the whole process, so nested roots must be destroyed in reverse order of creation.
 */
#include "fabric_test_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fabric_test {

TempRoot::TempRoot() {
    const char *old = getenv("FABRIC_ROOT");
    if (old != nullptr) {
        saved_ = old;
        // Kept apart from saved_ because a variable set to "" must come back as set, not be unset.
        had_saved_ = true;
    }
    std::string tmpl = (fs::temp_directory_path() / "fabric-root-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable buffer, and tmpl then holds the
    // real name.
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = tmpl;
    setenv("FABRIC_ROOT", dir_.c_str(), 1);
}

TempRoot::~TempRoot() {
    std::error_code ec;
    // With ec a failed removal is not thrown, which would end the process from a destructor.
    fs::remove_all(dir_, ec);
    if (had_saved_) {
        setenv("FABRIC_ROOT", saved_.c_str(), 1);
    } else {
        unsetenv("FABRIC_ROOT");
    }
}

std::string TempRoot::path(const std::string &abs) const {
    return dir_ + (abs.empty() || abs[0] != '/' ? "/" : "") + abs;
}

void TempRoot::write(const std::string &abs, const std::string &content) const {
    fs::path p = path(abs);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string TempRoot::read(const std::string &abs) const {
    std::ifstream in(path(abs), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace fabric_test
