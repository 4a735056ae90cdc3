/* Defines an Arabic title, inline so several sources can include it. */
inline const char* kTitle = "العنوان";
