// The token stream: one open text file read through a block of its bytes, words separated
// by blanks, tabs, commas and line ends, "!" comments, "*" as the end mark of the data, and
// the typed readers built on the strict conversions. Carriage returns never reach a word or
// a line, so CRLF files read exactly like LF files. The echo copies what was read to the
// log a stretch at a time, and before anything else is written there.
#include "common-src/tokens.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common-src/convert.h"
#include "common-src/messages.h"
#include "common-src/paths.h"

namespace vexlar {

FILE* _unxt = nullptr;
int _echo = 0;
char _string[4096];

// What the stream knows of the file it reads; a reader that keeps a file of its own saves
// it when it lends the stream away (nxtsave) and brings it back (nxtrestore).
static NxtState s;
// The character getch just returned had been put back.
static int s_was_putback = 0;

// The bytes of the file the stream reads: data[0, end) are those from offset `base` on,
// `pos` the next one to read, and the echo has copied them up to `echoed`. The first read
// after an open or a seek takes a small block (a timed file reads a record or two at a
// time) and each further one twice as much, up to the whole buffer. `serial` changes
// whenever the block starts on another stretch of a file: a file lent away and given back
// goes on in the block it left when no other file has used the block since.
enum { BLOCK_FIRST = 1 << 12, BLOCK_MAX = 1 << 16 };
static struct {
    long base;
    size_t pos, end, echoed, want;
    unsigned serial;
    FILE* file;
    char data[BLOCK_MAX];
} b;
// _echo as the reads since the echo was last written found it.
static int s_echo = 0;

// NxtState::said holds the faults of the file reported, as TEXT_NUL and TEXT_LONE_CR bits.

const char* text_fault_what(int fault)
{
    return fault == TEXT_NUL ? "A NUL byte (character 0) in " : "Carriage-return line ends in ";
}

const char* text_fault_advice(int fault)
{
    return fault == TEXT_NUL ? ": the file is damaged or not a text file; save it again as text"
                             : ": lines end in a carriage return alone (old Mac line ends); save the "
                               "file with LF or CR LF line ends";
}

int text_fault_scan(FILE* f, int* line)
{
    long at = ftell(f);
    int fault = TEXT_CLEAN, n = 1;
    for (int c; fault == TEXT_CLEAN && (c = fgetc(f)) != EOF;) {
        if (c == '\0') fault = TEXT_NUL;
        if (c == '\r') {
            c = fgetc(f);
            if (c != '\n' && c != EOF) fault = TEXT_LONE_CR;
        }
        if (c == '\n' && fault == TEXT_CLEAN) n++;
    }
    if (at >= 0) fseek(f, at, SEEK_SET);
    *line = n;
    return fault;
}


// Copies what was read since the last copy to the log, when the echo is on.
static void echo_out()
{
    if (b.echoed < b.pos && s_echo && _ulog) fwrite(b.data + b.echoed, 1, b.pos - b.echoed, _ulog);
    b.echoed = b.pos;
}

static void echo_char(int c)
{
    echo_out();
    if (s_echo && _ulog) fputc(c, _ulog);
}

// The block holds nothing of `file` yet; its next read starts at offset `at`.
static void block_reset(FILE* file, long at)
{
    echo_out();
    b.base = at;
    b.pos = b.end = b.echoed = 0;
    b.want = BLOCK_FIRST;
    b.serial++;
    b.file = file;
    _logPendingFcnP = echo_out;
}

// The next block of the file; 0 at its end (and, once it has ended, from then on).
static int refill()
{
    echo_out();
    b.base += (long)b.end;
    b.pos = b.end = b.echoed = 0;
    if (s.ended || !_unxt) return 0;
    // A file that is not a regular one may be a pipe, which cannot seek back: it is read no
    // further ahead than one character, which ungetc can give back when it is lent away.
    size_t n = fread(b.data, 1, s.size < 0 ? 1 : b.want, _unxt);
    if (b.want < BLOCK_MAX) b.want *= 2;
    if (n == 0) {
        s.ended = 1;
        return 0;
    }
    b.end = n;
    return 1;
}

// A byte no text file holds, or an old Mac line end (a carriage return alone): the file
// would be read other than as written. One ERROR for each per file, naming the line.
static void reportByte(int said)
{
    if (s.said & said) return;
    error(ERROR, __FILE__, __LINE__, text_fault_what(said), s.path, ", line ", intstr(s.lines + 1),
          text_fault_advice(said), "");
    s.said |= said;   // after the ERROR: a reader that says nothing more of a damaged file still says this
}

int nxtdamaged() { return (s.said & TEXT_NUL) != 0; }

// A NUL byte: what follows it cannot be taken as written (a word joined with the next one
// where the NUL stood for a blank would put every later word out of step). The file ends
// here, the NUL itself unread.
static int nul_byte()
{
    b.pos--;
    b.end = b.pos;
    s.ended = 1;
    reportByte(TEXT_NUL);
    return EOF;
}

// The next byte, not taken; EOF at the end of the file.
static int peekch()
{
    if (b.pos == b.end && !refill()) return EOF;
    return (unsigned char)b.data[b.pos];
}

// A carriage return not followed by a line feed ends a line as one would; a line feed after
// it is left for the next read. The echo gets the line end as it is taken.
static int carriage_return()
{
    b.pos--;
    echo_out();
    b.echoed = ++b.pos;
    int next = peekch();
    int lone = next != EOF && next != '\n';
    echo_char(lone ? '\n' : '\r');
    if (!lone) return '\r';
    reportByte(TEXT_LONE_CR);
    s.lines++;
    return '\n';
}

// The bytes below a blank that need more than being passed on.
static int control_char(int c)
{
    if (c == '\n') s.lines++;
    else if (c == '\r') return carriage_return();
    else if (c == '\0') return nul_byte();
    return c;
}

static inline int getch()
{
    if (s.putback) {
        s.putback = 0;
        s_was_putback = 1;
        return s.back;
    }
    s_was_putback = 0;
    if (b.pos == b.end && !refill()) return EOF;
    int c = (unsigned char)b.data[b.pos++];
    return c > '\r' ? c : control_char(c);
}

static void ungetch(int c)
{
    if (c == EOF) return;
    s.putback = 1;
    s.back = c;
}

static int ends_word(int c) { return c == ' ' || c == '\t' || c == '\n' || c == ','; }
static int is_separator(int c) { return ends_word(c) || c == '\r' || c == '\0'; }

// The scans below take what needs no more than being passed on straight from the block;
// getch takes the rest (line ends, carriage returns, NULs, the end of the block).

// Appends the word characters that follow in the block to buf (n long), up to len - 1.
static int take_word(char* buf, int n, int len)
{
    size_t p = b.pos, end = b.end;
    if (end - p > (size_t)(len - 1 - n)) end = p + (size_t)(len - 1 - n);
    for (; p < end; p++) {
        unsigned char c = (unsigned char)b.data[p];
        if (c <= ',' && is_separator(c)) break;
        buf[n++] = (char)c;
    }
    b.pos = p;
    return n;
}

// Passes over the characters of the line that follow in the block, up to its end.
static void pass_line()
{
    size_t p = b.pos;
    while (p < b.end) {
        unsigned char c = (unsigned char)b.data[p];
        if (c <= '\r' && (c == '\n' || c == '\r' || c == '\0')) break;
        p++;
    }
    b.pos = p;
}

int nxtopen(const char* path, const char* file, int line) { return nxtopen_as("file", path, file, line); }

int nxtopen_as(const char* kind, const char* path, const char* file, int line)
{
    if (_unxt) {
        error(FATAL, file, line, "_UNXT already open", "");
        return 1;
    }
    _unxt = openFile(path, "r");
    s = NxtState{};
    snprintf(s.path, sizeof s.path, "%s", path);
    if (!_unxt) {
        const char* reason = strerror(errno);
        error(ERROR, __FILE__, __LINE__, "Could not open ", kind, " ", path, ": ", reason, "");
        return 1;
    }
    struct stat st;
    int known = fstat(fileno(_unxt), &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        // A directory opens for reading on some systems and then reads as empty.
        fclose(_unxt);
        _unxt = nullptr;
        error(ERROR, __FILE__, __LINE__, "Could not open ", kind, " ", path,
              ": it is a directory, not a file", "");
        return 1;
    }
    s.size = known && S_ISREG(st.st_mode) ? (long)st.st_size : -1;
    skipByteOrderMark(_unxt);
    block_reset(_unxt, ftell(_unxt));
    return 0;
}

void nxtclose()
{
    if (!_unxt) return;
    FILE* f = _unxt;
    _unxt = nullptr;
    s.putback = 0;
    block_reset(nullptr, 0);
    if (fclose(f) != 0) error(FATAL, __FILE__, __LINE__, "Problem while closing _UNXT", "");
}

long nxttell() { return _unxt ? b.base + (long)b.pos - s.putback : -1L; }

long nxtleft()
{
    long at = nxttell();
    if (s.size < 0 || at < 0) return -1;
    return at < s.size ? s.size - at : 0;
}

int nxteof() { return !_unxt || s.ended; }

int nxtline() { return s.token_line; }

void nxtsave(NxtState* state)
{
    echo_out();
    s.at = _unxt && b.file == _unxt ? b.base + (long)b.pos : -1L;
    s.block = b.serial;
    if (_unxt && s.size < 0 && b.pos < b.end) {
        // The one character a pipe was read ahead goes back to it.
        ungetc((unsigned char)b.data[b.pos], _unxt);
        b.end = b.pos;
    }
    *state = s;
}

void nxtrestore(const NxtState* state)
{
    echo_out();
    s = *state;
    if (!_unxt || (s.block == b.serial && b.file == _unxt)) return;
    // Another file has had the block: the file is read again from where it stood.
    long at = s.at;
    if (at >= 0 && s.size >= 0) fseek(_unxt, at, SEEK_SET);
    else at = ftell(_unxt);
    block_reset(_unxt, at);
}

// After a seek: the stream reads on from where the file now stands, nothing put back.
static int reposition(int rc)
{
    s.putback = 0;
    s.ended = 0;
    block_reset(_unxt, _unxt ? ftell(_unxt) : 0);
    return rc;
}

int nxtseek(long offset, int origin)
{
    if (!_unxt) return -1;
    if (origin == SEEK_CUR) {
        offset += nxttell();
        origin = SEEK_SET;
    }
    return reposition(fseek(_unxt, offset, origin));
}

void nxtrewind()
{
    s.lines = s.token_line = 0;
    if (_unxt) {
        rewind(_unxt);
        skipByteOrderMark(_unxt);
    }
    reposition(0);
}

// Consumes the rest of the line and its line end; returns '\n' or EOF.
static int skip_line()
{
    int c;
    do {
        c = getch();
        if (c != EOF && c != '\n') pass_line();
    } while (c != EOF && c != '\n');
    return c;
}

static void overflow(char* buf, int n)
{
    buf[n] = '\0';
    error(FATAL, __FILE__, __LINE__, "Buffer overflow: ", buf, "");
}

// The classes of the bytes a word scan looks at: separators between words, and among them
// those that end a word (a carriage return or a NUL inside a word is not stored).
enum { C_SEPARATOR = 1, C_ENDS_WORD = 2 };
struct CharClasses {
    unsigned char of[256];
    constexpr CharClasses() : of()
    {
        of[' '] = of['\t'] = of['\n'] = of[','] = C_SEPARATOR | C_ENDS_WORD;
        of['\r'] = of['\0'] = C_SEPARATOR;
    }
};
static constexpr CharClasses s_class{};

// The first byte at or after q that is a separator, or end. Eight bytes are looked at a
// time where eight remain: every separator is below 45 (','+1), and the lowest byte the
// test below flags is the first one below 45 (a borrow runs only towards later bytes).
__attribute__((always_inline)) static inline size_t word_end(const unsigned char* d, size_t q, size_t end)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t below45 = 0x2d2d2d2d2d2d2d2dULL, high = 0x8080808080808080ULL;
    while (end - q >= 8) {
        uint64_t x;
        memcpy(&x, d + q, 8);
        uint64_t low = (x - below45) & ~x & high;
        if (!low) {
            q += 8;
            continue;
        }
        int at = __builtin_ctzll(low) >> 3;
        q += (size_t)at;
        if (s_class.of[(unsigned char)(x >> (8 * at))]) return q;
        q++;   // "!", "*", "+" and the like inside a word
    }
#endif
    while (q < end && !s_class.of[d[q]]) q++;
    return q;
}

// read_word's common case straight from the block: blanks, tabs, commas and line feeds,
// then a word ended by one of them before the block ends, put back as getch and ungetch
// would. Null where read_word must go on from where this stopped: at a carriage return, a
// NUL, an end mark, a comment, the end of the block or a word too long for buf.
__attribute__((always_inline)) static inline char* read_word_in_block(char* buf, int len)
{
    if (s.putback) {
        if (!ends_word(s.back)) return nullptr;
        s.putback = 0;   // a line feed put back was counted when it was read
    }
    const unsigned char* d = reinterpret_cast<const unsigned char*>(b.data);
    size_t p = b.pos, end = b.end;
    for (; p < end && (s_class.of[d[p]] & C_ENDS_WORD); p++)
        if (d[p] == '\n') s.lines++;
    b.pos = p;
    if (p == end || s_class.of[d[p]] || d[p] == '*' || d[p] == '!') return nullptr;
    size_t q = word_end(d, p + 1, end);
    if (q == end || q - p > (size_t)(len - 1) || !(s_class.of[d[q]] & C_ENDS_WORD)) return nullptr;
    if (len > 8 && q - p < 8 && end - p >= 8) memcpy(buf, d + p, 8);   // one store for a short word
    else memcpy(buf, d + p, q - p);
    buf[q - p] = '\0';
    s.token_line = s.lines + 1;
    int c = d[q];
    if (c == '\n') s.lines++;
    b.pos = q + 1;
    ungetch(c);
    s_was_putback = 0;
    return buf;
}

// Modes 0 and 1 after their skip: separators and comment lines, then one word.
static char* read_word(char* buf, int len)
{
    int c;
    for (;;) {
        c = getch();
        if (c == EOF) return nullptr;
        if (is_separator(c)) continue;
        if (c == '*') {
            nxtclose();
            return nullptr;
        }
        if (c != '!') break;
        if (skip_line() == EOF) return nullptr;
    }
    s.token_line = s.lines + 1;
    int n = 0;
    for (; c != EOF; c = getch()) {
        if (ends_word(c)) {
            ungetch(c);
            break;
        }
        if (c == '\r') continue;
        if (n >= len - 1) {
            overflow(buf, len - 1);
            return nullptr;
        }
        buf[n++] = (char)c;
        n = take_word(buf, n, len);
    }
    buf[n] = '\0';
    // A word ended by the end of the file is still a word; one cut by a NUL byte is not.
    if (c == EOF && nxtdamaged()) {
        buf[0] = '\0';
        return nullptr;
    }
    return buf;
}

// Stores the line that starts with c (carriage returns dropped) and puts its line end back.
// Returns the character that ended it, '\n' or EOF; a line cut by a NUL byte is emptied.
static int store_line(char* buf, int len, int c)
{
    s.token_line = s.lines + 1 - (c == '\n');
    int n = 0;
    for (; c != EOF && c != '\n'; c = getch()) {
        if (c == '\r') continue;
        if (n >= len - 2) {
            overflow(buf, n);
            return EOF;
        }
        buf[n++] = (char)c;
    }
    buf[n] = '\0';
    if (c == EOF && nxtdamaged()) buf[0] = '\0';
    ungetch(c);
    return c;
}

static char* rest_of_line(char* buf, int len)
{
    int c = getch();
    if (c == EOF) return nullptr;
    if (c == '\n') {
        ungetch(c);
        return buf;
    }
    if (s_was_putback && (c == '\t' || c == ',')) echo_char(c);
    if (c == ' ') c = getch();
    if (store_line(buf, len, c) == EOF && nxtdamaged()) return nullptr;
    return buf;
}

static char* whole_line(char* buf, int len, int skip_comments)
{
    if (skip_line() == EOF) return nullptr;
    for (;;) {
        int c = getch();
        if (c == EOF) return nullptr;
        int end = store_line(buf, len, c);
        if (end == EOF && nxtdamaged()) return nullptr;
        if (!skip_comments || buf[0] != '!') return buf;
        if (end == EOF) {
            buf[0] = '\0';
            return nullptr;
        }
        getch();   // the line end put back by store_line
    }
}

// Everything but a word that lies whole in the block: kept apart, so that the common case
// in nxtwrd stays a short call.
__attribute__((noinline)) static char* nxtwrd_in_full(char* buf, int mode, int len)
{
    if (_echo != s_echo) {
        // What was read before the flag changed is echoed as the flag was.
        echo_out();
        s_echo = _echo;
    }
    if (!_unxt) {
        buf[0] = '\0';
        return nullptr;
    }
    if (mode == NXT_REST_OF_LINE) return rest_of_line(buf, len);
    buf[0] = '\0';
    switch (mode) {
    case NXT_FIRST_WORD:
        if (skip_line() == EOF) return nullptr;
        if (read_word_in_block(buf, len)) return buf;
        return read_word(buf, len);
    case NXT_LINE:
        return whole_line(buf, len, 1);
    case NXT_RAW_LINE:
        return whole_line(buf, len, 0);
    default:
        if (read_word_in_block(buf, len)) return buf;
        return read_word(buf, len);
    }
}

char* nxtwrd(char* buf, int mode, int len)
{
    if (mode == NXT_WORD && _unxt && _echo == s_echo && read_word_in_block(buf, len)) return buf;
    return nxtwrd_in_full(buf, mode, len);
}

void same_line(FILE* out)
{
    nxtwrd(_string, NXT_RAW_LINE, sizeof _string);
    fprintf(out, "%s\n", _string);
}

void same_data(FILE* out)
{
    static char line[4097];   // 4095 characters, the line end and the terminator
    while (nxtwrd(line, NXT_RAW_LINE, sizeof line)) {
        fprintf(out, "%s\n", line);
        if (strncmp(line, "-999", 4) == 0) break;
    }
}

// ---- typed readers ----------------------------------------------------------------------

static char s_word[4096];

// The next word for a typed reader; null (and an empty word) when there is none.
static const char* typed_word(int newline)
{
    return nxtwrd(s_word, newline ? NXT_FIRST_WORD : NXT_WORD, sizeof s_word);
}

// "head word" or "word tail": the message pieces end at the first empty one, so an empty
// head must not be passed on.
static void bad_word(const char* head, const char* word, const char* tail)
{
    _refusedWords++;
    if (head[0] != '\0')
        error(ERROR, __FILE__, __LINE__, head, word, "");
    else
        error(ERROR, __FILE__, __LINE__, word, tail, "");
}

double readR8(int newline)
{
    typed_word(newline);
    double v;
    if (dblcon(s_word, &v) != 0) bad_word("", s_word, " is not a (valid) number");
    return v;
}

float readR4(int newline)
{
    typed_word(newline);
    float v;
    if (fltcon(s_word, &v) != 0) bad_word("Bad float value: ", s_word, "");
    return v;
}

// Integer word within [lo, hi]; a bad word is reported with head. Returns the converted
// value (0 when it is not an integer at all).
static int read_int(int newline, long lo, long hi, const char* head)
{
    typed_word(newline);
    int32_t v;
    if (longcon(s_word, &v) != 0 || v < lo || v > hi) bad_word(head, s_word, "");
    return v;
}

int readI4(int newline) { return read_int(newline, INT32_MIN, INT32_MAX, "Bad long integer: "); }
int readIX(int newline) { return read_int(newline, INT32_MIN, INT32_MAX, "Bad integer: "); }
int readI2(int newline) { return read_int(newline, -32768, 32767, "Bad short integer: "); }
int readU2(int newline) { return read_int(newline, 0, 65535, "Bad short unsigned integer: "); }
int readU1(int newline) { return read_int(newline, 0, 255, "Bad 8-bit unsigned integer: "); }

// Character i of the word, or 0 past its end.
static char word_char(const char* w, size_t i) { return i < strlen(w) ? w[i] : '\0'; }

int readHMS(int newline)
{
    typed_word(newline);
    if (s_word[0] == '\0') return 0;
    int v = 0;
    int bad;
    if (word_char(s_word, 1) == ':' || word_char(s_word, 2) == ':') {
        bad = timecon(s_word, &v);
    } else {
        int32_t n;
        bad = longcon(s_word, &n) != 0 || n < 0 || n > 86400;
        v = n;
    }
    if (bad) bad_word("", s_word, " is not a valid time");
    return v;
}

int readHMS_strict(int newline)
{
    if (!typed_word(newline)) return -2;
    int v = -1;
    if (timecon(s_word, &v) != 0) {
        bad_word("", s_word, " is not a valid time");
        return -1;
    }
    return v;
}

int readMD(int newline)
{
    typed_word(newline);
    if (s_word[0] == '\0') return 0;
    int v = 0;
    int bad;
    if (isalpha((unsigned char)word_char(s_word, 2))) {
        bad = datecon(s_word, &v);
    } else {
        int32_t n;
        bad = longcon(s_word, &n) != 0 || n < 1 || n > 365;
        v = n;
    }
    if (bad) bad_word("", s_word, " is not a valid date");
    return v;
}

int readMDx(int newline)
{
    if (!typed_word(newline)) return -1;
    int v;
    if (datxcon(s_word, &v) != 0) bad_word("", s_word, " is not a valid mm/dd date");
    return v;
}

}  // namespace vexlar
