/* The data-file functions' rules for file names.  Every test looks at the
 * file part of a path only (what follows its last '/'), letters compared
 * without regard to case. */
#ifndef KORVA_KORVA_KORVAIO_DATA_H
#define KORVA_KORVA_KORVAIO_DATA_H

/* What follows the last '/' of path (path itself when it has none). */
const char *KRV_datafilepart(const char *path);
/* The format of a file name: KRV_DATA_FORMAT_MPS, _KBT or _LP for the
 * first of ".mps", ".kbt", ".lp" found anywhere in its file part, tried in
 * this order; KRV_DATA_FORMAT_EXTENSION (0) when none is. */
int KRV_dataformat(const char *path);
/* 1 when the file part of path holds ".gz", else 0. */
int KRV_datacompressed(const char *path);

#endif
