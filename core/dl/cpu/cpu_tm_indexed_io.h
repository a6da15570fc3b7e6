// Drivers of an index/data port pair, made from one registered prototype so
// that the tests never name the kind of driver they use.
#pragma once
#include <cstdint>
#include <memory>

class c_ByteIndexedIoDriver {
public:
    virtual ~c_ByteIndexedIoDriver() = default;
    virtual uint8_t Read(uint8_t index) = 0;
    virtual void Write(uint8_t index, uint8_t value) = 0;
    // A driver of the same kind on other ports.
    virtual std::unique_ptr<c_ByteIndexedIoDriver> New(uint16_t indexPort, uint16_t dataPort) const = 0;
};

// Through the processor driver's indexed requests. A failed read answers
// FFh, as an index/data pair that nothing decodes reads; a failed write
// changes nothing.
class c_ZvxByteIndexedIoDriver : public c_ByteIndexedIoDriver {
public:
    c_ZvxByteIndexedIoDriver(uint16_t indexPort, uint16_t dataPort) : indexPort_(indexPort), dataPort_(dataPort) {}
    uint8_t Read(uint8_t index) override;
    void Write(uint8_t index, uint8_t value) override;
    std::unique_ptr<c_ByteIndexedIoDriver> New(uint16_t indexPort, uint16_t dataPort) const override {
        return std::make_unique<c_ZvxByteIndexedIoDriver>(indexPort, dataPort);
    }
    uint16_t IndexPort() const { return indexPort_; }
    uint16_t DataPort() const { return dataPort_; }

private:
    uint16_t indexPort_;
    uint16_t dataPort_;
};

// Replaces the registered prototype (the one before is deleted).
void SetByteIndexedIoPrototype(std::unique_ptr<c_ByteIndexedIoDriver> driver);
void DestroyByteIndexedIoPrototype();
// Null while none is registered.
c_ByteIndexedIoDriver* GetByteIndexedIoPrototype();
// The prototype's kind on the two ports; null while none is registered.
std::unique_ptr<c_ByteIndexedIoDriver> NewByteIndexedIoDriver(uint16_t indexPort, uint16_t dataPort);
