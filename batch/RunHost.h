#pragma once
// The computer and the user a run is made on and by, as its run record names them.

#include <string>

class RunHost {
  public:
    // The computer's name (UTF-8); empty when the system does not give it.
    static std::string ComputerName();
    // The name of the user running this program (UTF-8); empty when the system does not
    // give it.
    static std::string UserName();
};
