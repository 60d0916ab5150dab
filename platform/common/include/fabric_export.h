/* Marks a name that leaves its shared library; everything else stays hidden. */
#ifndef FABRIC_EXPORT_H
#define FABRIC_EXPORT_H

#define FABRIC_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define FABRIC_C_BEGIN extern "C" {
#define FABRIC_C_END }
#else
#define FABRIC_C_BEGIN
#define FABRIC_C_END
#endif

#endif
