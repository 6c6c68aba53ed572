# Copies the style sheet IN to OUT with ?v=VERSION added to its fonts' URLs (cmake -P).
file(READ ${IN} _css)
string(REGEX REPLACE "url\\((fonts/[^)?]+)\\)" "url(\\1?v=${VERSION})" _css "${_css}")
file(WRITE ${OUT}.tmp "${_css}")
file(RENAME ${OUT}.tmp ${OUT})
