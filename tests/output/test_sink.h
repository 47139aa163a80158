// An output sink for tests that records every byte it is given. With an
// output buffer it behaves like the device record's channel: bytes gather
// in a 2048-byte buffer, a flush (length -5) sends them, and a write that
// fills the buffer sends buffer and bytes together. Without one it stands for
// the job record, whose writes go straight out. It can be told to fail, and
// then latches the write error as both channels do.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "records/devmode.h"
#include "records/sink.h"

namespace vn::test {

class TestSink : public OutputSink {
public:
    explicit TestSink(bool withBuffer = true) {
        std::memset(&dm_, 0, sizeof dm_);
        devmode = &dm_;
        commandBuffer = command_;
        if (withBuffer) outputBuffer = buffer_;
        layout.pagesPerSheet = -1;
    }
    TestSink(const TestSink&) = delete;
    TestSink& operator=(const TestSink&) = delete;

    BOOL Write(const void* data, LONG length) override {
        ++writeCalls;
        if (length == 0) return TRUE;
        if (WriteFailed()) return FALSE;
        if (failNext) {
            jobFlags |= JF_WRITE_ERROR;
            return FALSE;
        }
        if (length == -5) {
            ++flushes;
            if (outputBuffer == nullptr || outputCount == 0) {
                outputCount = 0;
                return FALSE;
            }
            Send(outputBuffer, outputCount);
            outputCount = 0;
            return TRUE;
        }
        if (length < 0) return FALSE;
        const char* bytes = static_cast<const char*>(data);
        if (outputBuffer == nullptr) {
            Send(bytes, length);
            return TRUE;
        }
        if (outputCount + length < OUTPUT_BUFFER_SIZE) {
            std::memcpy(outputBuffer + outputCount, bytes, static_cast<size_t>(length));
            outputCount = static_cast<WORD>(outputCount + length);
            return TRUE;
        }
        std::string piece(reinterpret_cast<const char*>(outputBuffer), outputCount);
        piece.append(bytes, static_cast<size_t>(length));
        Send(piece.data(), static_cast<LONG>(piece.size()));
        outputCount = 0;
        return TRUE;
    }

    // Everything written so far, sent or still in the buffer.
    std::string Bytes() const {
        std::string all = sent;
        if (outputBuffer != nullptr)
            all.append(reinterpret_cast<const char*>(outputBuffer), outputCount);
        return all;
    }
    void Clear() {
        sent.clear();
        sends.clear();
        outputCount = 0;
    }
    DRIVERDEVMODE& Devmode() { return dm_; }

    std::string sent;           // bytes that left the sink
    std::vector<size_t> sends;  // size of each send
    int flushes = 0;
    int writeCalls = 0;
    bool failNext = false;      // the next write fails and latches the error

private:
    void Send(const void* data, LONG length) {
        sent.append(static_cast<const char*>(data), static_cast<size_t>(length));
        sends.push_back(static_cast<size_t>(length));
    }

    DRIVERDEVMODE dm_;
    char command_[COMMAND_BUFFER_SIZE];
    BYTE buffer_[OUTPUT_BUFFER_SIZE];
};

}  // namespace vn::test
