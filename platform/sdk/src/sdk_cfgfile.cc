// The chip configuration file names handed to the SDK.
#include "sal_config_file.h"

#include <mutex>
#include <string>

#include "sdk_shr.h"

namespace {

struct ConfigFile {
    std::mutex mutex;
    std::string file;
    std::string temp;
    int fail = 0;
};

ConfigFile &config_file() {
    static ConfigFile c;
    return c;
}

}  // namespace

extern "C" {

int sal_config_file_set(const char *file, const char *temp_file) {
    ConfigFile &c = config_file();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.fail != 0) {
        return c.fail;
    }
    if (file == nullptr) {
        return SDK_E_PARAM;
    }
    c.file = file;
    c.temp = temp_file != nullptr ? temp_file : "";
    return 0;
}

// The texts stay valid until the next set.
const char *sal_config_file_test_name(void) { return config_file().file.c_str(); }
const char *sal_config_file_test_temp_name(void) { return config_file().temp.c_str(); }

void sal_config_file_test_fail(int rc) {
    std::lock_guard<std::mutex> lock(config_file().mutex);
    config_file().fail = rc;
}

}  // extern "C"
