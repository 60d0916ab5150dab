// Turns a stored record back into text: our own walk over the printf format,
// so that every conversion takes a stored argument or a placeholder and
// nothing is ever read that the record does not hold.
#include <bit>
#include <cstdio>
#include <cstring>

#include "ktrail_layout.h"

namespace ktrail_impl {

namespace {

// Two separate walks write into a bounded Out. render copies literal text, parses each conversion
// into a Spec and hands it to convert with the next stored argument; expand_placeholders replaces
// $ marks with the values of a Stamp. Args is the one cursor over the stored arguments, so a star
// width or precision has to be parsed before the value it belongs to is taken. convert rebuilds
// each known conversion as a small format whose length modifier fits the type it passes, so the
// stored format itself never reaches snprintf. Both walks return the bytes written, not the bytes
// wanted.
constexpr const char kMissing[] = "<?>";
// Caps width and precision alike, which also bounds the digits that Spec::build has to fit into
// its small arrays.
constexpr int kMaxWidth = 1024;

// Bounded output; the text stays NUL-terminated.
struct Out {
    char *p;
    size_t cap;
    size_t n = 0;

    // With a cap of 0 the buffer is not touched at all, here or in put and print.
    Out(char *buf, size_t c) : p(buf), cap(c) {
        if (cap > 0) {
            p[0] = '\0';
        }
    }
    // Counts the terminator's byte too, so a room of 1 already means full.
    size_t room() const { return cap > n ? cap - n : 0; }
    void put(const char *s, size_t len) {
        if (room() <= 1) {
            return;
        }
        // One byte is held back for the terminator: with cap 8 and n 5 the room is 3, so at most 2
        // bytes are copied and the NUL lands at p[7].
        size_t k = len < room() - 1 ? len : room() - 1;
        memcpy(p + n, s, k);
        n += k;
        p[n] = '\0';
    }
    void put(const char *s) { put(s, strlen(s)); }
    // Appends what one snprintf call wrote into the room left.
    template <class... V>
    void print(const char *sub, V... v) {
        if (room() <= 1) {
            return;
        }
        int r = snprintf(p + n, room(), sub, v...);
        if (r > 0) {
            // snprintf returns the length it wanted, not what it wrote: with 10 bytes of room and
            // a result of 1024, n moves on by 9.
            n += static_cast<size_t>(r) < room() ? static_cast<size_t>(r) : room() - 1;
        }
    }
};

struct Spec {
    bool minus = false, plus = false, space = false, hash = false, zero = false, group = false;
    // In width and prec, -1 means not given; a precision of 0 is a real value and must stay
    // distinct from it.
    int width = -1;
    int prec = -1;
    char len[3] = {0, 0, 0};  // "", "hh", "h", "l", "ll", ...
    char conv = 0;

    // "%" + flags + width + precision + lmod + conv, for one snprintf call.
    void build(char *buf, size_t cap, const char *lmod, char c, bool star_prec = false) const {
        // Each flag is a bool, so repeated flags in the format collapse and at most six characters
        // and the NUL are stored.
        char flags[8];
        size_t f = 0;
        if (minus) flags[f++] = '-';
        if (plus) flags[f++] = '+';
        if (space) flags[f++] = ' ';
        if (hash) flags[f++] = '#';
        if (zero) flags[f++] = '0';
        if (group) flags[f++] = '\'';
        flags[f] = '\0';
        char w[16] = "";
        char pr[16] = "";
        if (width >= 0) snprintf(w, sizeof w, "%d", width);
        // The precision is left as a star, so the caller must pass it as an int before the value;
        // prec is ignored here.
        if (star_prec) {
            snprintf(pr, sizeof pr, ".*");
        } else if (prec >= 0) {
            snprintf(pr, sizeof pr, ".%d", prec);
        }
        snprintf(buf, cap, "%%%s%s%s%s%c", flags, w, pr, lmod, c);
    }
    bool wide() const { return len[0] == 'l' || len[0] == 'j' || len[0] == 'z' || len[0] == 't' || len[0] == 'q'; }
};

// Next stored argument, or null when the record has no more.
struct Args {
    const Arg *a;
    size_t n;
    size_t i = 0;
    const Arg *next() { return i < n ? &a[i++] : nullptr; }
};

// Bounds only from above; callers rule out negative values first.
int clamp_width(long long v) { return v > kMaxWidth ? kMaxWidth : static_cast<int>(v); }

// A "*" width or precision: a numeric argument, or none.
bool star_value(Args &args, long long *v) {
    // The argument is used up even when it is a text and gives no width, so the conversion itself
    // takes the one after it.
    const Arg *a = args.next();
    if (a == nullptr || a->type == 's') {
        return false;
    }
    *v = a->type == 'd' ? static_cast<int32_t>(a->value) : static_cast<int>(a->value);
    return true;
}

// Widens first, then narrows as the length modifier asks. A 32-bit argument is sign-extended, so a
// stored -1 prints as -1 under %ld as well.
long long signed_value(const Arg &a, const Spec &s) {
    long long v = a.type == 'd' ? static_cast<int32_t>(a.value) : static_cast<long long>(a.value);
    if (s.wide()) return v;
    if (s.len[0] == 'h' && s.len[1] == 'h') return static_cast<signed char>(v);
    if (s.len[0] == 'h') return static_cast<short>(v);
    return static_cast<int>(v);
}

// Here a 32-bit argument is zero-extended: a stored -1 gives ffffffff under %lx, and 0x1ff under
// %hhx is cut to ff.
unsigned long long unsigned_value(const Arg &a, const Spec &s) {
    unsigned long long v = a.type == 'd' ? static_cast<uint32_t>(a.value) : a.value;
    if (s.wide()) return v;
    if (s.len[0] == 'h' && s.len[1] == 'h') return static_cast<unsigned char>(v);
    if (s.len[0] == 'h') return static_cast<unsigned short>(v);
    return static_cast<unsigned>(v);
}

// The order of the checks matters: %n comes first and prints nothing even without an argument,
// then the null check, then texts under other conversions. Past those, only the 's' case can still
// meet a text.
void convert(const Spec &s, const Arg *a, Out &out) {
    char sub[64];
    if (s.conv == 'n') {
        return;  // never written to; the argument is used up
    }
    if (a == nullptr) {
        out.put(kMissing);
        return;
    }
    if (a->type == 's' && s.conv != 's') {
        out.put(a->str, a->len);  // a text where a number was expected: show the text
        return;
    }
    switch (s.conv) {
    case 'd':
    case 'i':
        // The value is passed as long long whatever the format said, so the modifier must be ll;
        // signed_value has already applied the original one.
        s.build(sub, sizeof sub, "ll", 'd');
        out.print(sub, signed_value(*a, s));
        return;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        s.build(sub, sizeof sub, "ll", s.conv);
        out.print(sub, unsigned_value(*a, s));
        return;
    case 'c':
        s.build(sub, sizeof sub, "", 'c');
        out.print(sub, static_cast<int>(static_cast<unsigned char>(a->value)));
        return;
    case 'p':
        s.build(sub, sizeof sub, "", 'p');
        out.print(sub, reinterpret_cast<void *>(
                           static_cast<uintptr_t>(a->type == 'd' ? static_cast<uint32_t>(a->value) : a->value)));
        return;
    case 's':
        if (a->type != 's') {
            // A number under %s is printed, not followed as a pointer: 16 shows as 0x10.
            out.print("0x%llx", static_cast<unsigned long long>(a->value));
            return;
        }
        {
            // Stored strings are not NUL-terminated: bound them by precision.
            size_t p = a->len;
            // The shorter of the stored length and the given precision wins: "abc" under %.2s has
            // length 3 and precision 2, so 2 bytes are read.
            if (s.prec >= 0 && static_cast<size_t>(s.prec) < p) p = static_cast<size_t>(s.prec);
            s.build(sub, sizeof sub, "", 's', true);
            out.print(sub, static_cast<int>(p), a->str);
        }
        return;
    default:  // floating conversions: only a 64-bit value can carry a double
        if (a->type != 'D') {
            out.put(kMissing);
            return;
        }
        // The length modifier is dropped because the argument passed is a plain double, even for
        // %Lf.
        s.build(sub, sizeof sub, "", s.conv);
        out.print(sub, std::bit_cast<double>(a->value));
        return;
    }
}

// Sets the flag c names; false when c is no flag.
bool set_flag(Spec &s, char c) {
    switch (c) {
    case '-':
        s.minus = true;
        return true;
    case '+':
        s.plus = true;
        return true;
    case ' ':
        s.space = true;
        return true;
    case '#':
        s.hash = true;
        return true;
    case '0':
        s.zero = true;
        return true;
    case '\'':
        s.group = true;
        return true;
    default:
        return false;
    }
}

bool is_digit_at(const char *fmt, size_t fmt_len, size_t i) { return i < fmt_len && fmt[i] >= '0' && fmt[i] <= '9'; }

void parse_width(const char *fmt, size_t fmt_len, size_t &i, Args &args, Spec &s) {
    if (i < fmt_len && fmt[i] == '*') {
        long long v;
        if (star_value(args, &v)) {
            // A negative star width means left-justified, as in printf: -5 becomes minus and width
            // 5. Negating in long long keeps the smallest int from overflowing.
            if (v < 0) {
                s.minus = true;
                v = -v;
            }
            s.width = clamp_width(v);
        }
        i++;
        return;
    }
    long long v = -1;
    for (; is_digit_at(fmt, fmt_len, i); i++) {
        v = (v < 0 ? 0 : v) * 10 + (fmt[i] - '0');
        // Clamping at every digit keeps v from overflowing on a long run: 2000000 reaches 2000, is
        // cut to 1024, and stays there.
        if (v > kMaxWidth) v = kMaxWidth;
    }
    s.width = static_cast<int>(v);
}

void parse_precision(const char *fmt, size_t fmt_len, size_t &i, Args &args, Spec &s) {
    if (i >= fmt_len || fmt[i] != '.') {
        return;
    }
    i++;
    // A lone dot means precision 0.
    s.prec = 0;
    if (i < fmt_len && fmt[i] == '*') {
        long long v;
        // A missing, text or negative star value counts as no precision at all.
        s.prec = star_value(args, &v) && v >= 0 ? clamp_width(v) : -1;
        i++;
        return;
    }
    long long v = 0;
    for (; is_digit_at(fmt, fmt_len, i); i++) {
        v = v * 10 + (fmt[i] - '0');
        if (v > kMaxWidth) v = kMaxWidth;
    }
    s.prec = static_cast<int>(v);
}

void parse_length(const char *fmt, size_t fmt_len, size_t &i, Spec &s) {
    if (i < fmt_len && (fmt[i] == 'h' || fmt[i] == 'l')) {
        s.len[0] = fmt[i++];
        if (i < fmt_len && fmt[i] == s.len[0]) {
            s.len[1] = fmt[i++];  // hh, ll
        }
    } else if (i < fmt_len && fmt[i] != '\0' && strchr("jztLq", fmt[i]) != nullptr) {
        s.len[0] = fmt[i++];
    }
}

// Flags, width, precision and length of the conversion at fmt[i], just past its '%'.
void parse_spec(const char *fmt, size_t fmt_len, size_t &i, Args &args, Spec &s) {
    // A leading 0 is taken here as a flag, so %08x gives the zero flag and width 8.
    while (i < fmt_len && set_flag(s, fmt[i])) {
        i++;
    }
    parse_width(fmt, fmt_len, i, args, s);
    parse_precision(fmt, fmt_len, i, args, s);
    parse_length(fmt, fmt_len, i, s);
}

}  // namespace

size_t render(const char *fmt, size_t fmt_len, const Arg *argv, size_t nargs, char *buf, size_t cap) {
    Out out(buf, cap);
    Args args{argv, nargs};
    size_t i = 0;
    while (i < fmt_len) {
        if (fmt[i] != '%') {
            size_t j = i;
            while (j < fmt_len && fmt[j] != '%') j++;
            out.put(fmt + i, j - i);
            i = j;
            continue;
        }
        // Kept so that an unfinished or unknown conversion can be copied out from its percent sign
        // on.
        size_t start = i++;
        if (i < fmt_len && fmt[i] == '%') {
            out.put("%", 1);
            i++;
            continue;
        }
        Spec s;
        parse_spec(fmt, fmt_len, i, args, s);
        if (i >= fmt_len) {
            out.put(fmt + start, fmt_len - start);  // unfinished conversion: as written
            break;
        }
        s.conv = fmt[i++];
        // strchr also matches its own terminator, so a NUL byte in the format has to be ruled out
        // first.
        if (s.conv == '\0' || strchr("diouxXcspneEfFgGaA", s.conv) == nullptr) {
            out.put(fmt + start, i - start);  // not a conversion we know: as written
            continue;
        }
        convert(s, args.next(), out);
    }
    return out.n;
}

size_t expand_placeholders(const char *in, size_t len, const Stamp &st, char *buf, size_t cap) {
    Out out(buf, cap);
    size_t i = 0;
    while (i < len) {
        const char *d = static_cast<const char *>(memchr(in + i, '$', len - i));
        size_t j = d == nullptr ? len : static_cast<size_t>(d - in);
        out.put(in + i, j - i);
        i = j;
        if (i >= len) break;
        // A $ as the last byte gets a NUL here and falls to the default case.
        char c = i + 1 < len ? in[i + 1] : '\0';
        switch (c) {
        case 'n':
            out.print("%x", st.node_id);
            break;
        case 'p':
            out.print("%u", st.pid);
            break;
        case 'T':
            out.print("%u", st.tid);
            break;
        case 'S':
            // Seconds and microseconds, cut and not rounded: 1234567890 ns prints as 1.234567.
            out.print("%llu.%06llu", static_cast<unsigned long long>(st.time_ns / 1000000000ull),
                      static_cast<unsigned long long>(st.time_ns % 1000000000ull / 1000ull));
            break;
        default:
            out.put("$", 1);
            // Only the $ is consumed, so what follows is looked at again: in "$$n" the second $
            // still expands.
            i++;
            continue;
        }
        i += 2;
    }
    return out.n;
}

}  // namespace ktrail_impl
