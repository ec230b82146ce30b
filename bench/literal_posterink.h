/* The conversion written as its formulas read, in plain C: the baseline the
   library's speed is measured against. */
#ifndef POSTERINK_BENCH_LITERAL_POSTERINK_H
#define POSTERINK_BENCH_LITERAL_POSTERINK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a 24-bit bitmap, writes its poster; 999 on success, 1 otherwise. */
int literal_posterink(const char* input_path, const char* output_path);

#ifdef __cplusplus
}
#endif

#endif
