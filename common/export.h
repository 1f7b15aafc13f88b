// Symbol visibility for the project's shared libraries: everything is hidden
// (-fvisibility=hidden) except what a library marks AUDIT_EXPORT.
#pragma once

#define AUDIT_EXPORT __attribute__((visibility("default")))
