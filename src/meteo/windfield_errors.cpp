// The stops of the field readers when a listed file cannot be opened or read: each names the
// file and says what is wrong with it.
#include <eccodes.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "meteo/meteo.hpp"
#include "shared/errors.hpp"
#include "shared/fortio.hpp"

namespace zx {

void say_open_problem(const std::string& fname, int errnum) {
    say(" #### " + fname + ": cannot be opened: " + std::string(std::strerror(errnum)));
}

void say_read_problem(const std::string& fname, int ifield, int err) {
    std::string why = ifield == 0 && err == 0
                          ? "it holds no GRIB message"
                          : "message " + std::to_string(ifield + 1) +
                                " cannot be read (the file is cut short or damaged)";
    if (err != 0) why += ": " + std::string(codes_get_error_message(err));
    say(" #### " + fname + ": " + why);
}

void windfield_open_failure(const std::string& listed, const std::string& fname, int errnum) {
    say(" #### ZEPHYRAX MODEL ERROR! WINDFIELD         #### ");
    say(" #### " + pad_to(listed, 255) + "                    #### ");
    say(" #### CANNOT BE OPENED IN THE DIRECTORY OF THE METEOROLOGICAL DATA");
    say_open_problem(fname, errnum);
    stop_text("Execution terminated");
}

void windfield_read_failure(const std::string& listed, const std::string& fname, int ifield,
                            int err) {
    say(" #### ZEPHYRAX MODEL ERROR! WINDFIELD         #### ");
    say(" #### " + pad_to(listed, 255) + "                    #### ");
    say(" #### IS NOT GRIB FORMAT !!!                  #### ");
    say_read_problem(fname, ifield, err);
    stop_text("Execution terminated");
}

}  // namespace zx
