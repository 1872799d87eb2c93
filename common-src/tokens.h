// The single token stream through which every text input is read (the project file and the
// timed input files): words, rest-of-line and whole-line reads, and typed readers that turn
// the next word into a number, a time or a date and report a bad word as a counted ERROR.
// With `_echo` set, every character consumed is copied to the log.
#pragma once
#include <cstdio>

namespace vexlar {

extern FILE* _unxt;        // the open input stream, null when none
extern int _echo;          // copy consumed characters to the log
extern char _string[4096]; // shared scratch text buffer

// Read modes of nxtwrd.
enum NxtMode { NXT_WORD = 0, NXT_FIRST_WORD = 1, NXT_REST_OF_LINE = 2, NXT_LINE = 3,
               NXT_RAW_LINE = 4 };

// What the stream knows of the file it reads: the line feeds taken, the line the last word
// or line began on, a character put back, whether a read found the end of the file, the
// file's size (-1 unknown), its name and the faults of it already reported. A reader that
// keeps a file of its own and lends it to the stream between reads takes this with nxtsave
// before it lends the stream away and gives it back with nxtrestore when its file is read
// again, so that its lines count on and its reading goes on where it stood.
struct NxtState {
    int lines, token_line, putback;
    int back;        // the character put back
    int ended;       // a read found the end of the file (or the NUL that ends it)
    long at;         // the file offset of the next character, -1 when not known
    unsigned block;  // the block of the file the stream held when it was lent away
    long size;
    int said;
    char path[4096];
};
void nxtsave(NxtState* state);
void nxtrestore(const NxtState* state);

// Opens path on the stream. A line ended by a carriage return alone is an ERROR naming the
// file and the line, once; such a carriage return ends its line as a line feed would. A NUL
// byte is an ERROR naming the file and the line, and the file ends there: the word or line
// it stands in and everything after it is never read, so that no word is taken out of step.
// nxtdamaged() tells a reader that a file ended so.
int nxtopen(const char* path, const char* file, int line);
// nxtopen for a file of the given kind: one that cannot be opened is the ERROR "Could not
// open <kind> <path>: <the system's reason>" (nxtopen's kind is "file").
int nxtopen_as(const char* kind, const char* path, const char* file, int line);
void nxtclose();
// A byte no text file holds (a NUL), or a line ended by a carriage return alone: a file
// with either would be read other than as written. text_fault_scan finds the first one in
// f from its position on, with its line (from 1), and leaves f where it was; the stream
// reports them in the words of text_fault_what, the path, the line, text_fault_advice.
enum TextFault { TEXT_CLEAN = 0, TEXT_NUL = 1, TEXT_LONE_CR = 2 };
int text_fault_scan(FILE* f, int* line);
const char* text_fault_what(int fault);
const char* text_fault_advice(int fault);
long nxttell();
// Characters of the file not yet read; -1 when the size of the stream is not known.
long nxtleft();
// 1 once the stream has ended: its end was reached, the "*" end mark read, a NUL byte read,
// or none is open.
int nxteof();
// 1 when the file ended at a NUL byte (its ERROR is out).
int nxtdamaged();
// The line (from 1) on which the last word or line read began; 0 before the first.
int nxtline();
int nxtseek(long offset, int origin);
void nxtrewind();
// Reads into buf (size len) by mode; returns buf, or null when there is no word or line.
char* nxtwrd(char* buf, int mode, int len);
void same_line(FILE* out);
void same_data(FILE* out);

// Typed readers: newline 0 reads the next word, 1 the first word of the next line.
double readR8(int newline);
float readR4(int newline);
int readI4(int newline);
int readIX(int newline);
int readI2(int newline);
int readU2(int newline);
int readU1(int newline);
int readHMS(int newline);
int readHMS_strict(int newline);
int readMD(int newline);
int readMDx(int newline);

}  // namespace vexlar
