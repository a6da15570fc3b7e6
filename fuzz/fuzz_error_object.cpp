// Serialised error objects as a module posts them: what deserialises
// serialises again, and that form reads back to the same bytes, in the
// module's class and in the front end's; the front end's texts and error
// code take any keys.
#include <cstring>
#include <memory>
#include <vector>

#include "dl_error_object.h"
#include "error_page.h"
#include "error_record.h"
#include "fuzz_support.h"

namespace {

template <class T>
std::vector<uint8_t> serialised(const T& object) {
    std::vector<uint8_t> out(0x10000);
    const uint16_t n = object.Serialize(out.data(), static_cast<uint32_t>(out.size()));
    out.resize(n);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    if (size > 0xFFFF) return 0;
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);

    ZVXErrorClass record;
    if (record.ZVXErrorClassFromData(bytes.get(), static_cast<uint32_t>(size))) {
        const std::vector<uint8_t> once = serialised(record);
        FUZZ_CHECK(!once.empty());
        ZVXErrorClass again;
        FUZZ_CHECK(again.ZVXErrorClassFromData(once.data(), static_cast<uint32_t>(once.size())));
        FUZZ_CHECK(serialised(again) == once, "a round trip changed the bytes");
        const int64_t code = ErrorCode(record);
        FUZZ_CHECK(code >= 0 && code == int64_t{record.GetCodePart1()} * 1000000 +
                                            int64_t{record.GetCodePart2()} * 1000 + record.GetCodePart3());
        FormatErrorReportText(record, -1, ErrorPageLinks{}, nullptr);
        IsWarningError(record);
        PostErrorByte(record);

        // The module's class reads the same form.
        ErrorObject object;
        FUZZ_CHECK(object.ErrorObjectFromBuffer(once.data(), static_cast<uint32_t>(once.size())));
        FUZZ_CHECK(serialised(object) == once, "the module's class reads it differently");
    } else {
        ErrorObject object;
        FUZZ_CHECK(!object.ErrorObjectFromBuffer(bytes.get(), static_cast<uint32_t>(size)));
    }
    return 0;
}
