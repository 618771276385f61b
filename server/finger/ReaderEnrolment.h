// An optional ability of a reader driver: a library that enrols by itself, in as many touches as the
// reader needs, and may refuse a finger it already holds.
#pragma once

#include <string>

namespace velmar {

class TSensorEscopo;

class ReaderEnrolment {
public:
    // The next captures on idSensor enrol this user's finger, until terminaCadastro. Called on a request
    // thread.
    virtual void iniciaCadastro(const std::string& idSensor, const std::string& usuario, int idxDedo) = 0;
    virtual void terminaCadastro(const std::string& idSensor) = 0;
    // True while the enrolment capture being raised was refused by the reader itself as a finger it
    // already holds (main loop thread).
    virtual bool capturaDuplicada(const TSensorEscopo& SensorEscopo) const = 0;

protected:
    ~ReaderEnrolment() = default;
};

} // namespace velmar
