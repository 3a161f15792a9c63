// What a load may throw, said for the tool's message: a binary model file can announce a count that no vector
// takes (negative, or past what memory holds), and the library lets that reach its caller.
#include <new>
#include <stdexcept>

#include "objimport.h"

namespace objimport {

std::string DescribeCurrentException() {
    try {
        throw;
    } catch (const std::length_error& e) {
        return std::string("a count in the file is negative or too large (") + e.what() + ")";
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace objimport
