#pragma once
// A stream buffer for a console that shows UTF-16 text (the Windows console, written
// with WriteConsoleW): the UTF-8 written to it is decoded and handed to a writer in
// UTF-16 pieces. A character split between two writes is held back until its last byte
// arrives. A byte that is not part of valid UTF-8 is shown as the text \xNN, so nothing
// written is dropped or silently replaced.

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

class ConsoleStreamBuf : public std::streambuf {
  public:
    // Shows a piece of UTF-16 text; returns false when it could not, which the stream
    // reports as a failure (badbit).
    using Writer = std::function<bool(std::u16string_view)>;

    explicit ConsoleStreamBuf(Writer writer);
    // Hands on what is still held, the bytes of an unfinished character as \xNN.
    ~ConsoleStreamBuf() override;
    ConsoleStreamBuf(const ConsoleStreamBuf&) = delete;
    ConsoleStreamBuf& operator=(const ConsoleStreamBuf&) = delete;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Hands on every whole character written so far.
    int sync() override;

  private:
    // Decodes and hands on the held bytes: all of them when final, otherwise all but an
    // unfinished character at the end. Returns false when the writer failed.
    bool pass(bool final);

    Writer writer_;
    std::string held_;  // bytes written and not yet handed on
};
