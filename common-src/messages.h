// Leveled messages of the engine and the log file of the run. Every diagnostic goes
// through error(): shown on standard error, logged with its source position, ERRORs
// counted, FATAL ending the run through the installed finish hook.
#pragma once
#include <cstdio>

namespace vexlar {

enum ErrorLevel { NOTE = 0, WARNING = 1, ERROR = 2, FATAL = 3 };

extern FILE* _ulog;                       // log stream of the run, null until opened
extern FILE** _errorLogFileP;             // where error() finds the log stream
extern void (*_errorFinishFcnP)(int);     // called with 2 after a FATAL message
extern void (*_errorAuxFcnP)(const char* head, const char* text, int* count);
// While set, an ERROR or FATAL text gets one more line: what this returns (none for null
// or ""), e.g. where in an input file the reader stands.
extern const char* (*_errorPlaceFcnP)();
// While set and returning nonzero, an ERROR is not reported at all (not shown, logged or
// counted): the reader it would come from has already reported the fault at that place,
// and what follows from it (a check of the value put in for a word refused) is no fault
// of its own.
extern int (*_errorSaidFcnP)();
extern int nonFatalErrorCt;
// Called before a message function writes to the log: what was read and not yet copied to
// the log (the token stream's echo of its input) goes there first, so that the log keeps
// the order in which things happened.
extern void (*_logPendingFcnP)();

// The pieces are read up to the first empty piece, which must be present.
int error_pieces(int level, const char* file, int line, const char* const* pieces, int npieces);
template <class... Pieces>
int error(int level, const char* file, int line, Pieces... pieces)
{
    const char* arr[] = {pieces...};
    return error_pieces(level, file, line, arr, (int)sizeof...(pieces));
}
int errorf(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void errorMinimal(int level, const char* text);
void errorToGui(const char* head, const char* text);
void lognote(const char* text, const char* file, int line);
// printf to the log of the run (_ulog) when it is open; nothing otherwise. For the
// tables and progress lines subsystems write to the log alone.
void ulog_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ulog_flush();
void getXLogFileName(const char* drive, const char* dir, const char* name, char* out, int outlen);
FILE* openLogFile(const char* path);
void setErrorTraps();

}  // namespace vexlar
