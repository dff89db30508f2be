import { defineConfig, type Plugin } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import pkg from './package.json' with { type: 'json' };

// A build stamp beside the page, as the host serves it.
function versionStamp(): Plugin {
  return {
    name: 'fendix-version-stamp',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: '_app/version.json',
        source: JSON.stringify({ version: pkg.version }) + '\n',
      });
    },
  };
}

export default defineConfig({
  plugins: [svelte(), versionStamp()],
  base: '/',
  build: {
    assetsDir: '_app/immutable/assets',
    // Fonts and icons stay files: the page's security policy allows no data: fonts.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: '_app/immutable/entry/[name]-[hash].js',
        chunkFileNames: '_app/immutable/chunks/[name]-[hash].js',
        assetFileNames: '_app/immutable/assets/[name]-[hash][extname]',
      },
    },
  },
});
