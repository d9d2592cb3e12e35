# The application icon is drawn once, as SVG (data/icons/mumian.svg); the PNG sizes that icon
# themes and the window need are rendered from it at build time, so they never drift apart.

set(MUMIAN_ICON_SVG "${PROJECT_SOURCE_DIR}/data/icons/mumian.svg")
# The usual hicolor sizes: menus and panels (16 to 48), launchers and stores (64 to 256).
set(MUMIAN_ICON_SIZES 16 22 24 32 48 64 128 256)
set(MUMIAN_ICON_DIR "${PROJECT_BINARY_DIR}/icons")

# mumian_render_icons(OUT_VAR): adds the rules that render every PNG size into
# ${MUMIAN_ICON_DIR}/hicolor/NxN/apps/mumian.png and returns the file list in OUT_VAR. Call it in
# the directory whose target uses the files, so the rules belong to that target.
function(mumian_render_icons out_var)
  find_program(RSVG_CONVERT rsvg-convert)
  mumian_require(RSVG_CONVERT librsvg2-bin)
  set(pngs)
  foreach(size IN LISTS MUMIAN_ICON_SIZES)
    set(png "${MUMIAN_ICON_DIR}/hicolor/${size}x${size}/apps/mumian.png")
    add_custom_command(
      OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${MUMIAN_ICON_DIR}/hicolor/${size}x${size}/apps"
      COMMAND "${RSVG_CONVERT}" --width=${size} --height=${size}
              --output "${png}" "${MUMIAN_ICON_SVG}"
      DEPENDS "${MUMIAN_ICON_SVG}"
      COMMENT "Rendering the ${size}x${size} program icon"
      VERBATIM)
    list(APPEND pngs "${png}")
  endforeach()
  set(${out_var} "${pngs}" PARENT_SCOPE)
endfunction()
