/*
 * What the libFuzzer targets share (fabric_fuzz() in cmake/fabric.cmake):
 * reading an input as a script of steps, writing such scripts as seeds, the
 * seed mode every target has, and a loop driven from the calling thread
 * step by step. Header only.
 *
 * Seed mode: a target run with FABRIC_FUZZ_SEEDS=<dir> writes its seeds
 * there, with FABRIC_FUZZ_DICT=<file> its dictionary, and exits (scripts/fuzz
 * does this before every run). A target's seeds are what its unit tests
 * send, built by the same helpers, so they follow the code.
 */
#ifndef FABRIC_FUZZ_H
#define FABRIC_FUZZ_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "loopa.h"

namespace fabric_fuzz {

// A fault the target found itself: said, then the input ends as a crash.
[[noreturn]] inline void fail(const char *what) {
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    abort();
}

// An input read from the front: numbers big-endian, a blob as a 16-bit
// length and its bytes. Past the end every number reads 0 and a blob holds
// what is left, so any input is a script.
class Input {
public:
    Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) << 16 | u16(); }
    std::string blob() {
        size_t n = u16();
        if (n > left()) n = left();
        std::string s(reinterpret_cast<const char *>(p_), n);
        p_ += n;
        return s;
    }
    // The rest of the input.
    std::string rest() {
        std::string s(reinterpret_cast<const char *>(p_), left());
        p_ = end_;
        return s;
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// Writes what Input reads.
class Script {
public:
    Script &u8(uint8_t v) {
        b_.push_back(static_cast<char>(v));
        return *this;
    }
    Script &u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    Script &u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v)); }
    Script &blob(const std::string &s) {
        u16(static_cast<uint16_t>(s.size()));
        b_ += s.substr(0, 0xffff);
        return *this;
    }
    Script &raw(const std::string &s) {
        b_ += s;
        return *this;
    }
    const std::string &bytes() const { return b_; }

private:
    std::string b_;
};

// Where seed mode writes.
struct Seeds {
    std::string dir;
    int n = 0;
    void add(const std::string &name, const std::string &bytes) {
        const std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
            fprintf(stderr, "cannot write seed %s\n", path.c_str());
            exit(1);
        }
        n++;
    }
};

// A dictionary entry in libFuzzer's syntax: the bytes, escaped.
inline std::string dict_entry(const std::string &bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string s = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s + "\"";
}

// Seed mode, from LLVMFuzzerInitialize: when the environment asks for
// seeds or a dictionary, writes them and exits; else returns.
inline void seed_mode(const std::function<void(Seeds &)> &seeds,
                      const std::function<void(std::vector<std::string> &)> &dict = nullptr) {
    const char *dir = getenv("FABRIC_FUZZ_SEEDS");
    const char *dict_file = getenv("FABRIC_FUZZ_DICT");
    if (dir == nullptr && dict_file == nullptr) {
        return;
    }
    if (dir != nullptr && seeds) {
        Seeds s{dir};
        seeds(s);
    }
    if (dict_file != nullptr && dict) {
        std::vector<std::string> entries;
        dict(entries);
        FILE *f = fopen(dict_file, "w");
        if (f == nullptr) {
            exit(1);
        }
        for (const std::string &e : entries) {
            fprintf(f, "%s\n", dict_entry(e).c_str());
        }
        fclose(f);
    }
    exit(0);
}

// A loop run on the calling thread for one input: each step runs as a
// delayed item on a turn of its own, after the descriptors that became
// ready meanwhile were served; the loop ends after the last step (or when
// a step returns false). Blocks until then.
inline void run_steps(loopa_t *loop, const std::function<bool()> &step) {
    struct state {
        loopa_t *loop;
        const std::function<bool()> *step;
    } st{loop, &step};
    struct item {
        static void run(void *arg) {
            auto *s = static_cast<state *>(arg);
            if (!(*s->step)() || loopa_delayed_ev_item_enqueue(s->loop, run, s) != 0) {
                loopa_destroy(s->loop);
            }
        }
    };
    if (loopa_delayed_ev_item_enqueue(loop, item::run, &st) != 0) {
        loopa_destroy(loop);
        return;
    }
    loopa_block(loop);
}

}  // namespace fabric_fuzz

#endif
