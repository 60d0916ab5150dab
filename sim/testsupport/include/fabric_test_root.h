/* A throw-away $FABRIC_ROOT for one test: created, exported, removed. */
#ifndef FABRIC_TEST_ROOT_H
#define FABRIC_TEST_ROOT_H

#include <string>

namespace fabric_test {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &dir() const { return dir_; }
    // The real path of a system path under this root.
    std::string path(const std::string &abs) const;
    // Writes a file (creating its folders) at a system path under this root.
    void write(const std::string &abs, const std::string &content) const;
    // The whole content of a file at a system path, "" when absent.
    std::string read(const std::string &abs) const;

private:
    std::string dir_;
    std::string saved_;
    bool had_saved_ = false;
};

}  // namespace fabric_test

#endif
