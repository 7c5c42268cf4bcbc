import './style.css';
import '@milkdown/crepe/theme/common/style.css';
import '@milkdown/crepe/theme/frame.css';
import './dark.css';
import '../html/html.css';

import { startPage } from './page-start.js';

startPage();
